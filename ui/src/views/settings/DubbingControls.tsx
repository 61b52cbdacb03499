// The dubbing options of the batch: how audios are paired with videos, whether each video makes one file with all
// its audios, and whether the video's own audio is kept.
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useAppStore } from '../../state/flows/appStore';
import type { OutputFilesSetting, PairingSetting } from '../../state/rules/types';
import { Select } from '../controls/Select';
import { Tooltip } from '../controls/Tooltip';
import './DubbingControls.css';

/** `children` go at the row's end: the batch's other run options (how many operations run at once). */
export function DubbingRow({ children }: { children?: ReactNode }) {
  const { t } = useTranslation();
  const pairing = useAppStore((state) => state.settings.pairing);
  const outputFiles = useAppStore((state) => state.settings.outputFiles);
  const keepOriginal = useAppStore((state) => state.settings.keepOriginalAudio) === true;
  const updateSettings = useAppStore((state) => state.updateSettings);
  return (
    <div className="settings-row dubbing-row">
      <Tooltip entry="pairingSetting" side="bottom">
        <span className="settings-row-label">{t('dubbing.pairing')}</span>
      </Tooltip>
      <Select<PairingSetting>
        label={t('dubbing.pairing')}
        width={250}
        fit
        value={pairing === 'by_name' ? 'by_name' : 'cross'}
        options={[
          { value: 'cross', label: t('dubbing.pairingCross') },
          { value: 'by_name', label: t('dubbing.pairingByName') },
        ]}
        onChange={(value) => updateSettings({ pairing: value })}
      />
      <Tooltip entry="outputFilesSetting" side="bottom">
        <span className="settings-row-label">{t('dubbing.outputFiles')}</span>
      </Tooltip>
      <Select<OutputFilesSetting>
        label={t('dubbing.outputFiles')}
        width={180}
        fit
        value={outputFiles === 'per_video' ? 'per_video' : 'per_pair'}
        options={[
          { value: 'per_pair', label: t('dubbing.outputPerPair') },
          { value: 'per_video', label: t('dubbing.outputPerVideo') },
        ]}
        onChange={(value) => updateSettings({ outputFiles: value })}
      />
      <Tooltip entry="keepOriginalAudio" side="bottom">
        <button
          type="button"
          role="switch"
          className={`dubbing-switch${keepOriginal ? ' is-on' : ''}`}
          aria-checked={keepOriginal}
          onClick={() => updateSettings({ keepOriginalAudio: !keepOriginal })}
        >
          <span className="dubbing-switch__knob" aria-hidden="true" />
          {t('dubbing.keepOriginalAudio')}
        </button>
      </Tooltip>
      {children}
    </div>
  );
}
