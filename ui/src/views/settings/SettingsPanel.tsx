// The settings panel between the header and the task board: formula editor, batch options, presets toolbar.
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { useAppStore } from '../../state/flows/appStore';
import { PresetToolbar } from '../presets/PresetToolbar';
import { CustomPathRow, ExtensionModeRow, ModeSelects, RunEndSwitches } from './BatchControls';
import { DubbingRow } from './DubbingControls';
import { FormulaEditor } from './FormulaEditor';
import { ExistingOutputsSelect } from './ExistingOutputsSelect';
import { DownmixRow, SyncRow } from './SyncControls';
import { DeliveryRow } from './DeliveryControls';
import { SimultaneousSelect } from './SimultaneousSelect';
import './SettingsPanel.css';

export function SettingsPanel() {
  const { t } = useTranslation();
  const expanded = useAppStore((state) => state.ui.globalSettingsExpanded);
  const setExpanded = useAppStore((state) => state.setGlobalSettingsExpanded);
  const outputMode = useAppStore((state) => state.settings.outputMode);
  const durationMode = useAppStore((state) => state.settings.durationMode);
  const presetListOpen = useAppStore((state) => state.ui.presetDropdownOpen);
  // The preset list lives in the body: asking for it (Mod+O) while collapsed unfolds the panel first.
  useEffect(() => {
    if (presetListOpen && !expanded) setExpanded(true);
  }, [presetListOpen, expanded, setExpanded]);
  return (
    <section className={`settings-panel${expanded ? ' is-expanded' : ''}`} aria-label={t('settings.title')}>
      <button
        type="button"
        className="settings-header"
        aria-expanded={expanded}
        onClick={() => setExpanded(!expanded)}
      >
        <span className="settings-title">{t('settings.title')}</span>
        <span className="settings-chevron" aria-hidden="true">
          {expanded ? '▲' : '▼'}
        </span>
      </button>
      {expanded ? (
        <div className="settings-body">
          <div className="settings-section-label">{t('formula.title')}</div>
          <FormulaEditor />
          <hr className="settings-divider" />
          <div className="settings-row compact-row">
            <ModeSelects />
            <span className="settings-gap" />
            <RunEndSwitches />
            {/* On a narrow window the presets go down to a line of their own, at its right end. */}
            <span className="settings-presets">
              <span className="settings-separator" aria-hidden="true" />
              <PresetToolbar />
            </span>
          </div>
          {outputMode === 'custom' ? <CustomPathRow /> : null}
          {durationMode === 'longest' ? <ExtensionModeRow /> : null}
          <DubbingRow>
            {/* At the row's right end; on a narrow window they go down to a line of their own together. */}
            <span className="settings-run-options">
              <SimultaneousSelect />
              <ExistingOutputsSelect />
            </span>
          </DubbingRow>
          <SyncRow />
          <DeliveryRow />
          <DownmixRow />
        </div>
      ) : null}
    </section>
  );
}
