// The batch options under the formula: output folder, duration and output container selects, the end-of-run switches, and the rows
// that only matter in one mode (the custom folder, the tail of a longer audio).
import { useId, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { chooseFolder } from '../../state/flows/desktop';
import { playDoneSound } from '../../state/flows/runControl';
import { getAppStore, useAppStore } from '../../state/flows/appStore';
import type { DurationMode, LongestExtensionMode, OutputContainerSetting, OutputMode } from '../../state/rules/types';
import { BellIcon, DocumentIcon, FolderIcon } from '../controls/icons';
import { Select } from '../controls/Select';
import { Tooltip, useTooltip } from '../controls/Tooltip';
import './BatchControls.css';

/** Shown when the folder dialog cannot be used at all; fixed text, the same in both languages. */
export const FOLDER_DIALOG_FAILURE = 'Выбор папки пока недоступен';

export function ModeSelects() {
  const { t } = useTranslation();
  const outputMode = useAppStore((state) => state.settings.outputMode);
  const durationMode = useAppStore((state) => state.settings.durationMode);
  const outputContainer = useAppStore((state) => state.settings.outputContainer);
  const updateSettings = useAppStore((state) => state.updateSettings);
  const shown = (short: string, value: string) => `${t(short)}: ${value}`;
  const folders: Record<OutputMode, string> = {
    near_audio: t('settings.outputNearAudio'),
    near_video: t('settings.outputNearVideo'),
    custom: t('settings.outputCustom'),
  };
  return (
    <>
      {/* Each button names what it sets, as the run options do ("At once: Auto"); the list says more. */}
      <Select<OutputMode>
        label={t('settings.outputMode')}
        width={150}
        fit
        buttonText={shown('settings.outputModeShort', folders[outputMode] ?? '')}
        value={outputMode}
        options={[
          { value: 'near_audio', label: folders.near_audio },
          { value: 'near_video', label: folders.near_video },
          { value: 'custom', label: folders.custom },
        ]}
        onChange={(value) => updateSettings({ outputMode: value })}
      />
      <Select<DurationMode>
        label={t('settings.durationMode')}
        width={150}
        fit
        buttonText={shown('settings.durationModeShort', t(durationMode === 'longest' ? 'settings.durationLongestName' : 'settings.durationShortestName'))}
        value={durationMode}
        options={[
          { value: 'shortest', label: t('settings.durationShortest') },
          { value: 'longest', label: t('settings.durationLongest') },
        ]}
        onChange={(value) => updateSettings({ durationMode: value })}
      />
      <Select<OutputContainerSetting>
        label={t('settings.outputContainer')}
        width={130}
        fit
        buttonText={shown('settings.outputContainerShort', outputContainer === 'same' ? t('settings.containerSame') : outputContainer.toUpperCase())}
        value={outputContainer}
        options={[
          { value: 'same', label: t('settings.containerSame') },
          { value: 'mp4', label: 'MP4' },
          { value: 'mov', label: 'MOV' },
          { value: 'mkv', label: 'MKV' },
        ]}
        onChange={(value) => updateSettings({ outputContainer: value })}
      />
    </>
  );
}

export function RunEndSwitches() {
  const { t } = useTranslation();
  const preferences = useAppStore((state) => state.appPreferences);
  const setAppPreference = useAppStore((state) => state.setAppPreference);
  const previewLabel = useTooltip('beepPreview');
  return (
    <div className="run-end-switches">
      <PreferenceSwitch name="openOutputAfterFinish" icon={<FolderIcon />} />
      <PreferenceSwitch name="beepOnFinish" icon={<BellIcon />} />
      {preferences.beepOnFinish ? (
        <Tooltip entry="beepPreview" side="bottom">
          <button type="button" className="switch-btn beep-preview" aria-label={previewLabel || '▶'} onClick={playDoneSound}>
            ▶
          </button>
        </Tooltip>
      ) : null}
      <Tooltip entry="deliveryReport" side="bottom">
        <label className={`report-check${preferences.deliveryReport ? ' is-on' : ''}`}>
          <DocumentIcon />
          <input
            type="checkbox"
            aria-label={t('settings.deliveryReport')}
            checked={preferences.deliveryReport}
            onChange={() => setAppPreference('deliveryReport', !preferences.deliveryReport)}
          />
        </label>
      </Tooltip>
    </div>
  );
}

/** A switch of one end-of-run preference; the preference names its tooltip and its label. */
function PreferenceSwitch({ name, icon }: { name: 'openOutputAfterFinish' | 'beepOnFinish'; icon: ReactNode }) {
  const { t } = useTranslation();
  const on = useAppStore((state) => state.appPreferences[name]);
  const setAppPreference = useAppStore((state) => state.setAppPreference);
  return (
    <Tooltip entry={name} side="bottom">
      <button
        type="button"
        className="switch-btn"
        aria-pressed={on}
        aria-label={t(`settings.${name}`)}
        onClick={() => setAppPreference(name, !on)}
      >
        {icon}
      </button>
    </Tooltip>
  );
}

/** Asks for a folder starting at the typed one; a chosen folder also switches the output to it. */
export async function browseForOutputFolder(): Promise<void> {
  const store = getAppStore().getState();
  const current = store.settings.customOutputPath;
  try {
    const folder = await chooseFolder(typeof current === 'string' && current !== '' ? current : undefined);
    if (typeof folder === 'string' && folder !== '') {
      getAppStore().getState().updateSettings({ customOutputPath: folder, outputMode: 'custom' });
    }
  } catch {
    getAppStore().getState().addNotification({ level: 'error', text: FOLDER_DIALOG_FAILURE, ttlMs: 4000 });
  }
}

export function CustomPathRow() {
  const { t } = useTranslation();
  const path = useAppStore((state) => state.settings.customOutputPath);
  const updateSettings = useAppStore((state) => state.updateSettings);
  return (
    <div className="settings-row custom-path-row">
      <input
        className="custom-path-input mono"
        type="text"
        spellCheck={false}
        aria-label={t('settings.outputCustom')}
        placeholder={t('settings.customPathPlaceholder')}
        value={typeof path === 'string' ? path : ''}
        onChange={(event) => updateSettings({ customOutputPath: event.target.value })}
      />
      <button type="button" className="btn" onClick={() => void browseForOutputFolder()}>
        {t('common.browse')}
      </button>
    </div>
  );
}

export function ExtensionModeRow() {
  const { t } = useTranslation();
  const mode = useAppStore((state) => state.settings.longestExtensionMode);
  const updateSettings = useAppStore((state) => state.updateSettings);
  const labelId = useId();
  const name = useId();
  const choices: { value: LongestExtensionMode; key: string }[] = [
    { value: 'natural', key: 'settings.extensionNatural' },
    { value: 'freeze_frame', key: 'settings.extensionFreezeFrame' },
    { value: 'black_frame', key: 'settings.extensionBlackFrame' },
  ];
  return (
    <div className="settings-row extension-row">
      <span id={labelId} className="settings-row-label">
        {t('settings.extensionMode')}
      </span>
      <div role="radiogroup" aria-labelledby={labelId} className="segmented">
        {choices.map((choice) => (
          <label key={choice.value} className={`segment${mode === choice.value ? ' is-on' : ''}`}>
            <input
              type="radio"
              name={name}
              value={choice.value}
              checked={mode === choice.value}
              onChange={() => updateSettings({ longestExtensionMode: choice.value })}
            />
            {t(choice.key)}
          </label>
        ))}
      </div>
    </div>
  );
}
