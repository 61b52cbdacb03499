// The sync options of the batch: whether each audio's offset is typed or found from the video's own audio, and,
// when found, how an audio at another speed is conformed to the picture.
import { useTranslation } from 'react-i18next';
import { useAppStore } from '../../state/flows/appStore';
import { syncSettingOf } from '../../state/rules/planning/sync';
import type { SpeedConformSetting, StereoDownmixSetting, SyncSetting } from '../../state/rules/types';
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

/** "Stereo downmix": a stereo track added after each 5.1 or 7.1 one. */
export function DownmixRow() {
  const { t } = useTranslation();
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
    </div>
  );
}
