// The sync options of the batch: whether each audio's offset is typed or found from the video's own audio, and,
// when found, how an audio at another speed is conformed to the picture.
import { useTranslation } from 'react-i18next';
import { useAppStore } from '../../state/flows/appStore';
import { syncSettingOf } from '../../state/rules/planning/sync';
import type { SpeedConformSetting, StereoDownmixSetting, SyncSetting, Task } from '../../state/rules/types';
import { audioLanguage, languageTitle, UNDETERMINED } from '../../state/rules/media/languages';
import { stemRole } from '../../state/rules/media/stems';
import { MAX_TITLE_TEMPLATE } from '../../state/rules/planning/channels';
import { Select, type SelectOption } from '../controls/Select';
import { Tooltip } from '../controls/Tooltip';
import './DubbingControls.css';

const SYNC_CHOICES: readonly SyncSetting[] = ['manual', 'find'];
const CONFORM_CHOICES: readonly SpeedConformSetting[] = ['keepPitch', 'pitchFollowsSpeed'];

export function SyncRow() {
  const { t } = useTranslation();
  const sync = syncSettingOf(useAppStore((state) => state.settings.sync));
  const conform: SpeedConformSetting = useAppStore((state) => state.settings.speedConform) === 'pitchFollowsSpeed' ? 'pitchFollowsSpeed' : 'keepPitch';
  const updateSettings = useAppStore((state) => state.updateSettings);
  const syncOptions: SelectOption<SyncSetting>[] = SYNC_CHOICES.map((choice) => ({
    value: choice,
    label: t(`sync.${choice}`),
    description: t(`sync.${choice}Description`),
  }));
  const conformOptions: SelectOption<SpeedConformSetting>[] = CONFORM_CHOICES.map((choice) => ({
    value: choice,
    label: t(`sync.${choice}`),
    description: t(`sync.${choice}Description`),
  }));
  return (
    <div className="settings-row dubbing-row sync-row">
      <Tooltip entry="syncSetting" side="bottom">
        <span className="settings-row-label">{t('sync.label')}</span>
      </Tooltip>
      <Select<SyncSetting>
        label={t('sync.label')}
        width={250}
        fit
        value={sync}
        options={syncOptions}
        onChange={(value) => updateSettings({ sync: value })}
      />
      {sync === 'find' ? (
        <>
          <Tooltip entry="speedConformSetting" side="bottom">
            <span className="settings-row-label">{t('sync.conformLabel')}</span>
          </Tooltip>
          <Select<SpeedConformSetting>
            label={t('sync.conformLabel')}
            width={200}
            fit
            value={conform}
            options={conformOptions}
            onChange={(value) => updateSettings({ speedConform: value })}
          />
        </>
      ) : null}
    </div>
  );
}

const DOWNMIX_CHOICES: readonly StereoDownmixSetting[] = ['off', 'add'];

/** The languages of the batch's audios, in their first order: what the default track may be chosen by. */
function batchLanguages(tasks: readonly Task[]): string {
  const codes: string[] = [];
  for (const task of tasks) {
    for (const audio of task.audios) {
      const found = stemRole(audio.stem);
      const code = audioLanguage(found === null ? audio : { stem: found.base, ...(audio.language === undefined ? {} : { language: audio.language }) });
      if (code !== UNDETERMINED && !codes.includes(code)) codes.push(code);
    }
  }
  return codes.join(',');
}

/**
 * The batch's track rules: a stereo track added after each 5.1 or 7.1 one, which new track plays by default, and the
 * new tracks' title template.
 */
export function DownmixRow() {
  const { t } = useTranslation();
  const languageList = useAppStore((state) => batchLanguages(state.tasks));
  const defaultTrack = useAppStore((state) => (typeof state.settings.defaultTrack === 'string' ? state.settings.defaultTrack : 'first'));
  const trackTitle = useAppStore((state) => (typeof state.settings.trackTitle === 'string' ? state.settings.trackTitle : ''));
  const languages = languageList === '' ? [] : languageList.split(',');
  if (defaultTrack !== 'first' && !languages.includes(defaultTrack)) languages.push(defaultTrack);
  const defaultOptions: SelectOption[] = [
    { value: 'first', label: t('channels.defaultFirst') },
    ...languages.map((code) => ({ value: code, label: t('channels.defaultLanguage', { language: t(`dubbing.languageNames.${code}`, { defaultValue: languageTitle(code) ?? code }) }) })),
  ];
  const downmix: StereoDownmixSetting = useAppStore((state) => state.settings.stereoDownmix) === 'add' ? 'add' : 'off';
  const updateSettings = useAppStore((state) => state.updateSettings);
  const options: SelectOption<StereoDownmixSetting>[] = DOWNMIX_CHOICES.map((choice) => ({
    value: choice,
    label: t(choice === 'add' ? 'channels.downmixAdd' : 'channels.downmixOff'),
    description: t(choice === 'add' ? 'channels.downmixAddDescription' : 'channels.downmixOffDescription'),
  }));
  return (
    <div className="settings-row dubbing-row downmix-row">
      <Tooltip entry="stereoDownmixSetting" side="bottom">
        <span className="settings-row-label">{t('channels.downmixLabel')}</span>
      </Tooltip>
      <Select<StereoDownmixSetting>
        label={t('channels.downmixLabel')}
        width={220}
        fit
        value={downmix}
        options={options}
        onChange={(value) => updateSettings({ stereoDownmix: value })}
      />
      <Tooltip entry="defaultTrackSetting" side="bottom">
        <span className="settings-row-label">{t('channels.defaultLabel')}</span>
      </Tooltip>
      <Select label={t('channels.defaultLabel')} width={180} fit value={defaultTrack} options={defaultOptions} onChange={(value) => updateSettings({ defaultTrack: value })} />
      <Tooltip entry="trackTitleSetting" side="bottom">
        <label className="settings-row-label" htmlFor="track-title-template">
          {t('channels.titleLabel')}
        </label>
      </Tooltip>
      <input
        id="track-title-template"
        className="input mono track-title-input"
        type="text"
        maxLength={MAX_TITLE_TEMPLATE}
        placeholder={t('channels.titlePlaceholder')}
        value={trackTitle}
        onChange={(event) => updateSettings({ trackTitle: event.target.value })}
      />
    </div>
  );
}
