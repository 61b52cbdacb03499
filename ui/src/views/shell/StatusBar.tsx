// The status bar: what the board holds, the link to the project's home page, whether ffmpeg answers, and the
// language switch.
import { useTranslation } from 'react-i18next';
import { openExternalPage } from '../../state/flows/desktop';
import { getAppStore, useAppStore } from '../../state/flows/appStore';
import { homePageLabel, homePageUrl } from './homePage';
import { analysisProgress } from '../../state/rules/intake/tasks';
import { statusCounts } from './shellRules';
import { Tooltip } from '../controls/Tooltip';
import './StatusBar.css';

const HOME_PAGE_URL = homePageUrl();

export function StatusBar() {
  return (
    <footer className="status-bar mono">
      <StatusCounts />
      <span className="status-rule" aria-hidden="true" />
      <div className="status-group status-centre">
        <HomePageLink />
      </div>
      <span className="status-rule" aria-hidden="true" />
      <div className="status-group status-end">
        <AnalysisIndicator />
        <FfmpegIndicator />
        <span className="status-rule" aria-hidden="true" />
        <LanguageSwitch />
      </div>
    </footer>
  );
}

function StatusCounts() {
  const { t } = useTranslation();
  const tasks = useAppStore((state) => state.tasks);
  const plan = useAppStore((state) => state.currentPlan);
  const counts = statusCounts(tasks, plan);
  return (
    <div className="status-group status-counts">
      <span>{t('statusBar.tasks', { enabled: counts.enabledTasks, total: counts.totalTasks })}</span>
      <span>{t('statusBar.videos', { n: counts.videos })}</span>
      <span>{t('statusBar.audios', { n: counts.audios })}</span>
      <span>{t('statusBar.ops', { n: counts.operations })}</span>
      {counts.errors > 0 ? (
        <Tooltip entry="invalidAsset" side="top">
          <span className="status-errors">{t('statusBar.errors', { count: counts.errors })}</span>
        </Tooltip>
      ) : null}
    </div>
  );
}

function HomePageLink() {
  const { t } = useTranslation();
  return (
    <Tooltip text={t('statusBar.authorLinkTooltip')} side="top">
      <button type="button" className="status-link" onClick={() => openExternalPage(HOME_PAGE_URL)}>
        {homePageLabel(HOME_PAGE_URL)}
      </button>
    </Tooltip>
  );
}

/** The analysis of the files added lately, while one of them waits for its probe; cut first when the bar is narrow. */
function AnalysisIndicator() {
  const { t } = useTranslation();
  const analysis = useAppStore((state) => analysisProgress(state.tasks));
  if (analysis === null) return null;
  const text = t('statusBar.analysing', { done: analysis.done, count: analysis.total });
  return (
    <>
      <span className="status-analysing" data-testid="status-analysing" title={text}>
        {text}
      </span>
      <span className="status-rule" aria-hidden="true" />
    </>
  );
}

/** The ffmpeg status the store holds (asked at start, renewed after a download or a chosen ffmpeg). */
function FfmpegIndicator() {
  const { t } = useTranslation();
  const status = useAppStore((s) => s.ffmpegStatus);
  const reachable = useAppStore((s) => s.backendReachable);
  // What the server found is no longer known once it cannot be reached.
  if (!reachable) {
    return (
      <Tooltip text={t('connection.ffmpegUnknownTooltip')} side="top">
        <span className="status-ffmpeg status-ffmpeg-unknown">{t('connection.ffmpegUnknown')}</span>
      </Tooltip>
    );
  }
  const state = status === null ? 'checking' : status.available ? 'ok' : 'error';
  const key = state === 'ok' ? 'statusBar.ffmpegOk' : state === 'error' ? 'statusBar.ffmpegError' : 'statusBar.ffmpegChecking';
  return <span className={`status-ffmpeg status-ffmpeg-${state}`}>{t(key)}</span>;
}

function LanguageSwitch() {
  const { t } = useTranslation();
  const language = useAppStore((state) => state.appPreferences.language);
  const toggle = () => getAppStore().getState().setAppPreference('language', language === 'ru' ? 'en' : 'ru');
  return (
    <Tooltip text={t('controls.switchLanguage')} side="top">
      <button type="button" className="status-language" onClick={toggle}>
        {language === 'ru' ? 'RU' : 'EN'}
      </button>
    </Tooltip>
  );
}
