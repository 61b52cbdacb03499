// The full-window ffmpeg set-up card: on a machine without a usable ffmpeg it downloads and installs one at
// once, follows the download through its phases, and offers retry, cancel and pointing at an ffmpeg by hand.
import { useEffect, useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { openExternalPage } from '../../state/flows/desktop';
import type { PlatformInfo } from '../../state/flows/startup';
import { createFfmpegDownload, initialDownloadState, type DownloadViewState, type FfmpegDownload } from '../../state/flows/ffmpegDownload';
import { getAppStore } from '../../state/flows/appStore';
import { NotificationStack } from '../controls/NotificationStack';
import { CANCELLED_CARD, downloadPercent, errorCard, mebibytes, type ErrorCard } from './setupModel';
import './FfmpegSetup.css';

const SUPPORT_URL = 'https://korvane.dev/trackweld/support';
const PICK_REFUSED_MS = 8000;

export interface FfmpegSetupProps {
  /** Passed by the root view; the card does not show it. */
  platformInfo?: PlatformInfo | null;
}

export function FfmpegSetup(_props: FfmpegSetupProps) {
  const { t } = useTranslation();
  const headingId = useId();
  const [state, setState] = useState<DownloadViewState>(initialDownloadState);
  const [download] = useState<FfmpegDownload>(() =>
    createFfmpegDownload(
      (status) => getAppStore().getState().setFfmpegStatus(status),
      setState,
      // A refused pick changes nothing here: the reason is told, and the user may pick again.
      (reason) =>
        getAppStore().getState().addNotification({ level: 'error', i18nKey: 'download.pickRefused', i18nValues: { reason }, ttlMs: PICK_REFUSED_MS }),
    ),
  );

  // The first attempt starts as soon as the card shows; a second mount while it runs is refused by the attempt.
  useEffect(() => {
    void download.attempt();
  }, [download]);

  return (
    <div className="setup">
      <section className="setup-card" aria-labelledby={headingId} aria-live="polite">
        <div className="setup-logo" aria-hidden="true">
          TW
        </div>
        <h1 id={headingId} className="setup-heading">
          {t('download.preparing')}
        </h1>
        <div className="setup-phase">
          <Phase state={state} download={download} />
        </div>
      </section>
      <NotificationStack />
    </div>
  );
}

function Phase({ state, download }: { state: DownloadViewState; download: FfmpegDownload }) {
  const { t, i18n } = useTranslation();
  switch (state.phase) {
    case 'preparing':
    case 'installing':
      return (
        <p className="setup-status" data-phase={state.phase}>
          <span className="setup-spin" aria-hidden="true">
            ⟳
          </span>
          {t(state.phase === 'preparing' ? 'download.connecting' : 'download.installing')}
        </p>
      );
    case 'downloading':
      return <DownloadProgress receivedBytes={state.receivedBytes} totalBytes={state.totalBytes} download={download} />;
    case 'cancelled':
      return <StoppedCard phase="cancelled" card={CANCELLED_CARD} message="" download={download} />;
    case 'error':
      return (
        <StoppedCard phase="error" card={errorCard(state.kind, (key) => i18n.exists(key))} message={state.message} download={download} />
      );
  }
}

function DownloadProgress(props: { receivedBytes: number; totalBytes: number; download: FfmpegDownload }) {
  const { receivedBytes, totalBytes, download } = props;
  const { t } = useTranslation();
  const percent = downloadPercent(receivedBytes, totalBytes);
  const label = t('download.downloading', { percent });
  return (
    <div className="setup-download" data-phase="downloading">
      <p className="setup-status">{label}</p>
      <div className="setup-bar" role="progressbar" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
        <div className="setup-bar-fill" style={{ width: `${Math.min(100, percent)}%` }} />
      </div>
      <p className="setup-details mono">
        {t('download.downloadingDetails', { received: mebibytes(receivedBytes), total: mebibytes(totalBytes) })}
      </p>
      <p className="setup-note">{t('download.oneTimeNote')}</p>
      <div className="setup-actions">
        <button type="button" className="btn" onClick={() => void download.cancel()}>
          {t('download.cancel')}
        </button>
      </div>
    </div>
  );
}

interface StoppedCardProps {
  /** A cancelled download is told quietly; a failed one is an alert with a warning mark. */
  phase: 'cancelled' | 'error';
  card: ErrorCard;
  /** The failure's own words, shown under the explanation when there are any. */
  message: string;
  download: FfmpegDownload;
}

/** A download that stopped: why, and the ways on (contact, an ffmpeg picked by hand, another attempt). */
function StoppedCard({ phase, card, message, download }: StoppedCardProps) {
  const { t } = useTranslation();
  // The file dialog is titled in the language the user reads.
  const pickManually = () => void download.pickManually(t('download.pickDialogTitle'));
  return (
    <div className="setup-error" role={phase === 'error' ? 'alert' : 'status'} data-phase={phase}>
      <p className="setup-error-title">
        {phase === 'error' ? (
          <span className="setup-error-mark" aria-hidden="true">
            ⚠
          </span>
        ) : null}
        {t(card.titleKey)}
      </p>
      <p className="setup-error-body">{t(card.bodyKey)}</p>
      {message !== '' && <p className="setup-error-detail mono">{message}</p>}
      <div className="setup-actions">
        {card.contact && (
          <button type="button" className="btn btn-ghost" onClick={() => openExternalPage(SUPPORT_URL)}>
            {t('download.contactAuthor')}
          </button>
        )}
        {card.pickManual && (
          <button type="button" className="btn" onClick={pickManually}>
            {t('download.pickManual')}
          </button>
        )}
        <button type="button" className="btn btn-primary" onClick={() => void download.attempt()}>
          {t('download.retry')}
        </button>
      </div>
    </div>
  );
}
