// Finds each pair's sync from the video's own audio: under "Find from the video's audio", every pair the board
// makes (by name, by a row's choice of video, or every video with every audio) whose two files are probed is handed
// to the backend's detect_sync, several at once as "Simultaneous operations" says, and its answer (or failure) is
// kept in the store by pair; the planner re-plans on each. A pair is analysed once: the same two files again (a
// duplicated task, a file added anew) take the answer already there.

import { backendBridge, errorText, type BackendBridge } from '../backend/bridge';
import { isRecord } from '../rules/records';
import { pairsToAnalyse, syncSettingOf } from '../rules/planning/sync';
import { resolveSimultaneous } from '../rules/planning/simultaneous';
import type { SyncAnswer, SyncStatus } from '../rules/types';
import type { AppState, AppStore } from '../store/store';
import { createLimiter, type Limiter } from './probeLimiter';

export type SyncBridge = Pick<BackendBridge, 'detectSync'>;

const STATUSES: ReadonlySet<string> = new Set<SyncStatus>(['matched', 'unsure', 'no_match', 'no_reference']);

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** The answer as the planner reads it, or null for one it cannot read (then the pair fails with a message). */
export function syncAnswerOf(reply: unknown): SyncAnswer | null {
  if (!isRecord(reply) || typeof reply.status !== 'string' || !STATUSES.has(reply.status)) return null;
  const answer: SyncAnswer = {
    status: reply.status as SyncStatus,
    confidence: finite(reply.confidence) ? Math.min(1, Math.max(0, reply.confidence)) : 0,
    spreadMs: finite(reply.spreadMs) && reply.spreadMs >= 0 ? reply.spreadMs : 0,
  };
  if (answer.status === 'matched' || answer.status === 'unsure') {
    if (!finite(reply.offsetMs)) return null;
    answer.offsetMs = reply.offsetMs;
    if (finite(reply.speed) && reply.speed > 0) answer.speed = reply.speed;
    if (typeof reply.speedLabel === 'string' && reply.speedLabel.length <= 40) answer.speedLabel = reply.speedLabel;
    if (typeof reply.speedFraction === 'string') answer.speedFraction = reply.speedFraction;
  }
  return answer;
}

const wanted = (state: AppState) => syncSettingOf(state.settings.sync) === 'find';

/** Starts the analyses the board calls for and that are not known yet; each one's outcome is stored when it ends. */
export function analyseNewPairs(store: AppStore, bridge: SyncBridge, limiter: Limiter): Promise<void>[] {
  const state = store.getState();
  if (!wanted(state)) return [];
  const runs: Promise<void>[] = [];
  for (const { video, audio, key } of pairsToAnalyse(state.tasks, state.settings.pairing)) {
    if (store.getState().syncFindings[key] !== undefined) continue;
    store.getState().setSyncPair(key, { state: 'running' });
    runs.push(
      limiter.run(async () => {
        try {
          const answer = syncAnswerOf(await bridge.detectSync(video.path, audio.path));
          store.getState().setSyncPair(key, answer === null ? { state: 'failed', message: 'unreadable answer' } : { state: 'done', answer });
        } catch (error) {
          store.getState().setSyncPair(key, { state: 'failed', message: errorText(error) });
        }
      }),
    );
  }
  return runs;
}

/**
 * Watches the board and the settings: analyses the pairs that appear while "Find from the video's audio" is chosen
 * (at once when it is chosen). Returns the function that stops watching; analyses on their way still store their
 * outcome.
 */
export function startSyncAnalysis(store: AppStore, bridge: SyncBridge = backendBridge): () => void {
  const limiter = createLimiter(() => resolveSimultaneous(store.getState().settings.simultaneousOperations, store.getState().cores));
  void analyseNewPairs(store, bridge, limiter);
  return store.subscribe((state, previous) => {
    if (state.tasks === previous.tasks && state.settings === previous.settings) return;
    if (!wanted(state)) return;
    void analyseNewPairs(store, bridge, limiter);
  });
}
