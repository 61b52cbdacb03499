// The header bar: the product name, Start/Stop, "Open output", "Clear all" and the help button.
import { useTranslation } from 'react-i18next';
import { showInFileManager } from '../../state/flows/desktop';
import { canStart, isRunning, startAwaitsProbes, startAwaitsSync } from '../../state/flows/runControl';
import { runControl } from '../appRunControl';
import { getAppStore, useAppStore } from '../../state/flows/appStore';
import { clearAllNeedsConfirmation, openOutputFolder } from './shellRules';
import { Tooltip } from '../controls/Tooltip';
import './Header.css';

export function Header() {
  const { t } = useTranslation();
  const outputFolder = useAppStore(openOutputFolder);

  const openOutput = () => {
    if (outputFolder !== null) showInFileManager(outputFolder);
  };

  const clearAll = () => {
    const state = getAppStore().getState();
    if (!clearAllNeedsConfirmation(state.tasks)) return;
    state.showConfirmDialog({
      title: t('controls.clearAllConfirmTitle'),
      body: t('controls.clearAllConfirmBody'),
      confirmLabel: t('controls.clearAll'),
      tone: 'danger',
      onConfirm: () => {
        const current = getAppStore().getState();
        current.clearAllTasks();
        current.setPlan(null);
      },
    });
  };

  return (
    <header className="app-header">
      <Brand />

      <div className="app-header-group">
        <RunButton />
        <Tooltip entry="openOutput" side="bottom">
          <button type="button" className="btn" disabled={outputFolder === null} onClick={openOutput}>
            {t('controls.openOutput')}
          </button>
        </Tooltip>
      </div>

      <div className="app-header-group app-header-end">
        <Tooltip entry="clearAll" side="bottom">
          <button type="button" className="btn btn-ghost app-clear-all" onClick={clearAll}>
            {t('controls.clearAll')}
          </button>
        </Tooltip>
        <Tooltip text={t('controls.help')} side="bottom">
          <button
            type="button"
            className="icon-btn app-help-button"
            aria-label={t('controls.help')}
            onClick={() => getAppStore().getState().setHelpOpen(true, 'about')}
          >
            ?
          </button>
        </Tooltip>
      </div>
    </header>
  );
}

function Brand() {
  return (
    <div className="app-brand">
      <svg className="app-brand-mark" width="18" height="18" viewBox="0 0 18 18" aria-hidden="true">
        <rect x="1" y="3" width="16" height="5" rx="1.5" fill="var(--kind-video)" />
        <rect x="1" y="10" width="16" height="5" rx="1.5" fill="var(--kind-audio)" opacity="0.9" />
        <rect x="8" y="2" width="2" height="14" rx="1" fill="var(--text)" />
      </svg>
      <span className="app-brand-name">TrackWeld</span>
    </div>
  );
}

/** Start, or Stop while a run goes on; Start waits for the files still being probed. */
function RunButton() {
  const { t } = useTranslation();
  const running = useAppStore(isRunning);
  const startable = useAppStore(canStart);
  const awaitingProbes = useAppStore(startAwaitsProbes);
  const awaitingSync = useAppStore(startAwaitsSync);
  return running ? (
    <Tooltip entry="stop" side="bottom">
      <button type="button" className="btn app-run-button app-stop" onClick={() => void runControl.stop()}>
        {'■ ' + t('controls.stop')}
      </button>
    </Tooltip>
  ) : (
    <Tooltip entry={awaitingProbes ? 'startAwaitsProbes' : awaitingSync ? 'startAwaitsSync' : 'start'} side="bottom">
      <button
        type="button"
        className="btn btn-primary app-run-button"
        disabled={!startable}
        onClick={() => void runControl.start()}
      >
        {'▶ ' + t('controls.start')}
      </button>
    </Tooltip>
  );
}
