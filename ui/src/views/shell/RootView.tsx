// The root view: nothing until the ffmpeg status is known, the set-up view while ffmpeg is unavailable, the main
// window once it is. The store outlives the switch, so the main window opens with everything as it was.
import { useEffect, useState } from 'react';
import { reportFirstScreen, type PlatformInfo } from '../../state/flows/startup';
import { executionEventListener, getRunControl } from '../appRunControl';
import { followConnection } from '../../state/flows/connection';
import { installShortcuts } from '../../state/flows/shortcuts';
import { loadPresetLists, loadStatusAndVersion, tellInterruptedRun } from '../../state/flows/startup';
import { getAppStore, useAppStore } from '../../state/flows/appStore';
import { type AppStore } from '../../state/store/store';
import { followLanguagePreference, i18n } from '../../texts/i18n';
import { installFileDrops } from '../board/fileDrops';
import { FfmpegSetup } from '../setup/FfmpegSetup';
import { preloadLaterViews } from './laterViews';
import { ConnectionBanner } from './ConnectionBanner';
import { MainWindow } from './MainWindow';
import { PageFileDialog } from './PageFileDialog';

// The backend is asked once per page, however often the root view mounts (a retry after a render failure).
let startupQueries: Promise<PlatformInfo | null> | null = null;

function askBackendOnce(store: AppStore): Promise<PlatformInfo | null> {
  if (startupQueries === null) {
    startupQueries = loadStatusAndVersion(store);
    void loadPresetLists(store);
    void tellInterruptedRun(store);
  }
  return startupQueries;
}

/** Forgets that the start-up queries were sent (tests that start the UI more than once). */
export function resetStartupQueries(): void {
  startupQueries = null;
}

export function RootView() {
  const ffmpegStatus = useAppStore((state) => state.ffmpegStatus);
  const [platformInfo, setPlatformInfo] = useState<PlatformInfo | null>(null);

  useEffect(() => {
    const store = getAppStore(); // also starts re-planning
    let live = true;
    void askBackendOnce(store).then((info) => live && setPlatformInfo(info));
    void executionEventListener();
    // The document says which language it is in, for speech and hyphenation.
    const markLanguage = (language: string) => {
      document.documentElement.lang = language;
    };
    i18n.on('languageChanged', markLanguage);
    const stops = [
      () => i18n.off('languageChanged', markLanguage),
      installShortcuts(store, getRunControl()),
      followLanguagePreference(store),
      followConnection(store),
      installFileDrops(),
    ];
    markLanguage(i18n.language);
    return () => {
      live = false;
      for (const stop of stops) stop();
    };
  }, []);

  const firstScreenShown = ffmpegStatus !== null;
  useEffect(() => {
    if (!firstScreenShown) return;
    reportFirstScreen();
    preloadLaterViews();
  }, [firstScreenShown]);

  return (
    <>
      {ffmpegStatus === null ? null : ffmpegStatus.available ? (
        <MainWindow />
      ) : (
        <>
          <ConnectionBanner />
          <FfmpegSetup platformInfo={platformInfo} />
        </>
      )}
      <PageFileDialog />
    </>
  );
}
