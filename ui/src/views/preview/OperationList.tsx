// The expanded plan's operations: a virtual list of fixed-height rows, each with its sources, output, duration,
// size estimate and progress bar.
import { Fragment, memo, useDeferredValue, useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import { offsetText, outputTracks } from '../../state/rules/planning/dubbing';
import { speedLabel } from '../../state/rules/planning/sync';
import { layoutText } from '../../state/rules/planning/channels';
import type { TrackChannels } from '../../state/rules/types';

/** ", 5.1 (6 files)": a track's layout where the plan makes its channels. */
function layoutPart(channels: TrackChannels | undefined, t: (key: string, params?: Record<string, unknown>) => string): string {
  const text = layoutText(channels, t);
  return text === null ? '' : ` ${text}`;
}
import type { ReplacementOperation } from '../../state/rules/types';
import { Tooltip } from '../controls/Tooltip';
import type { ValidationEntry } from '../../state/rules/types';
import {
  durationText,
  estimateText,
  middleTruncate,
  operationBarPercent,
  operationEstimate,
  STATUS_MARK,
  trackLoudnessParts,
  type TrackLoudnessPart,
} from './previewModel';
import './OperationList.css';

const ROW_HEIGHT = 26;
// An output of several tracks takes two lines: its sources and output, then every track with its language and offset.
const TRACKS_ROW_HEIGHT = 42;
// Half a row peeks out: there is more below.
const listMaxHeight = (rowHeight: number) => (rowHeight === ROW_HEIGHT ? 8.5 : 5.5) * rowHeight;
const LIST_MAX_HEIGHT = Math.max(listMaxHeight(ROW_HEIGHT), listMaxHeight(TRACKS_ROW_HEIGHT));
const NOT_YET: ReplacementOperation[] = [];
const NO_WARNINGS: ReadonlyMap<string, ValidationEntry[]> = new Map();

/**
 * Scrolls the list, except to where it already is: the list scrolls itself to its start when it opens, and that
 * scroll would lay the whole window out again inside the click that opened it.
 */
function scrollListTo(offset: number, { adjustments = 0, behavior }: { adjustments?: number; behavior?: ScrollBehavior }, instance: Virtualizer<HTMLDivElement, Element>) {
  const top = offset + adjustments;
  if (top === (instance.scrollOffset ?? 0)) return;
  instance.scrollElement?.scrollTo({ top, behavior });
}
const VIEWPORT = { width: 0, height: LIST_MAX_HEIGHT };
const STEM_CHARS = 24;
// The video of a row of tracks has the audio's column too.
const TRACKS_STEM_CHARS = 40;
const OUTPUT_CHARS = 44;

export function OperationList({
  operations: current,
  loudnessWarnings = NO_WARNINGS,
}: {
  operations: ReplacementOperation[];
  /** The plan's loudness warnings by the audio file they name, marked on the tracks' lines. */
  loudnessWarnings?: ReadonlyMap<string, ValidationEntry[]>;
}) {
  const { t } = useTranslation();
  const scroller = useRef<HTMLDivElement>(null);
  // The rows follow in a render of their own that React may split up: the click that opens a long list paints
  // the panel at once, and a burst of progress events never holds up the frame.
  const operations = useDeferredValue(current, NOT_YET);
  const rowHeight = operations.some((operation) => operation.audioTracks !== undefined) ? TRACKS_ROW_HEIGHT : ROW_HEIGHT;
  // eslint-disable-next-line react-hooks/incompatible-library -- the window is not built with the React Compiler, which this warns about
  const virtualizer = useVirtualizer({
    count: operations.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => rowHeight,
    overscan: 6,
    // Rows are keyed by position (the default): a key function that changed with every progress event would make
    // the list lay out all of its rows again each time.
    // The list's viewport is never taller than LIST_MAX_HEIGHT, so the rows to draw are known without
    // measuring the element (and without a resize observer per list).
    initialRect: VIEWPORT,
    observeElementRect: (_instance, report) => {
      report(VIEWPORT);
      return () => {};
    },
    scrollToFn: scrollListTo,
  });
  // Every row has the height of the plan's kind of row: the sizes remembered for the other kind go.
  useEffect(() => virtualizer.measure(), [virtualizer, rowHeight]);
  if (current.length === 0) {
    return <div className="pp-no-ops">{t('planPreview.noOps')}</div>;
  }
  const height = Math.min(current.length * rowHeight, listMaxHeight(rowHeight));
  return (
    <div className="pp-list" ref={scroller} style={{ height }} data-testid="plan-operations">
      <div role="list" aria-label={t('planPreview.title')} className="pp-list-inner" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const operation = operations[item.index]!;
          return (
            <OperationRow
              key={item.key}
              operation={operation}
              position={item.index}
              setSize={operations.length}
              top={item.start}
              loudnessWarnings={loudnessWarnings}
            />
          );
        })}
      </div>
    </div>
  );
}

interface RowProps {
  operation: ReplacementOperation;
  position: number;
  setSize: number;
  top: number;
  loudnessWarnings: ReadonlyMap<string, ValidationEntry[]>;
}

/**
 * The second line of an output of several tracks: each track's file, language and offset, then the kept originals.
 * The names give way to the window's width; the languages and offsets never do.
 */
function TracksCell({ operation, loudnessWarnings }: { operation: ReplacementOperation; loudnessWarnings: ReadonlyMap<string, ValidationEntry[]> }) {
  const { t } = useTranslation();
  const partText = (part: TrackLoudnessPart) => (part.warning ? t('qc.preview.warning', { text: t(part.i18nKey, part.params) }) : t(part.i18nKey, part.params));
  const tracks = outputTracks(operation).map((track, index) => {
    if (track.originalIndex !== null) return { file: '', meta: `${t('dubbing.originalTrack', { number: track.originalIndex + 1 })} ${track.language}`, loudness: [], told: [] };
    // The new tracks come first, in the plan's order.
    const planned = operation.audioTracks?.[index];
    const warnings = loudnessWarnings.get(track.file) ?? [];
    return {
      file: track.file,
      meta: `${track.language}${layoutPart(track.channels, t)} ${offsetText(track.offsetMs)}${track.speed === undefined ? '' : `, ${t('sync.previewSpeed', { label: speedLabel(track.speed, track.sync) })}`}${track.isDefault ? ` (${t('dubbing.defaultTrack')})` : ''}`,
      loudness: planned === undefined ? [] : trackLoudnessParts(planned, warnings),
      told: warnings.map((entry) => t(entry.i18nKey, entry.context)),
    };
  });
  const lines = tracks.flatMap((track) => {
    const loudness = track.loudness.length > 0 ? `, ${track.loudness.map(partText).join(', ')}` : '';
    return [track.file === '' ? track.meta : `${track.file} ${track.meta}${loudness}`, ...track.told.map((text) => `  ${text}`)];
  });
  return (
    <Tooltip text={`${t('dubbing.tracksOf')}:\n${lines.join('\n')}`} className="pp-cell pp-cell--tracks">
      <span className="mono pp-tracks" data-testid="operation-tracks">
        {tracks.map((track, index) => (
          <Fragment key={index}>
            {index > 0 && <span className="pp-track-sep"> · </span>}
            <span className="pp-track">
              {track.file !== '' && <span className="pp-track-file">{track.file}</span>}
              <span className="pp-track-meta">{track.file === '' ? track.meta : ` ${track.meta}`}</span>
              {track.loudness.map((part, at) => (
                <span key={at} className={`pp-track-loudness${part.warning ? ' pp-track-loudness--warning' : ''}`} data-testid="operation-track-loudness">
                  , {partText(part)}
                </span>
              ))}
            </span>
          </Fragment>
        ))}
      </span>
    </Tooltip>
  );
}

const OperationRow = memo(function OperationRow({ operation, position, setSize, top, loudnessWarnings }: RowProps) {
  const { t } = useTranslation();
  const { video, audio } = operation.source;
  const bar = operationBarPercent(operation);
  const name = operation.output.filename;
  const tracks = operation.audioTracks !== undefined;
  return (
    <div
      role="listitem"
      aria-posinset={position + 1}
      aria-setsize={setSize}
      data-status={operation.status}
      className={`pp-row pp-row--${operation.status}${tracks ? ' pp-row--tracks' : ''}`}
      style={{ transform: `translateY(${top}px)` }}
    >
      <span className="pp-row-mark" aria-label={operation.status}>
        {STATUS_MARK[operation.status] ?? '·'}
      </span>
      <Tooltip text={video.filename} className="pp-cell pp-cell--video">
        <span className="mono">{middleTruncate(video.stem, tracks ? TRACKS_STEM_CHARS : STEM_CHARS)}</span>
      </Tooltip>
      {tracks ? (
        <TracksCell operation={operation} loudnessWarnings={loudnessWarnings} />
      ) : (
        <>
          <span className="pp-row-sym" aria-hidden="true">
            +
          </span>
          <Tooltip text={audio.filename} className="pp-cell pp-cell--audio">
            <span className="mono">{middleTruncate(audio.stem, STEM_CHARS)}</span>
          </Tooltip>
        </>
      )}
      <span className="pp-row-sym" aria-hidden="true">
        →
      </span>
      <Tooltip text={operation.output.fullPath} className="pp-cell pp-cell--output">
        <span className="mono">{name === '' ? '…' : middleTruncate(name, OUTPUT_CHARS)}</span>
      </Tooltip>
      <span className="pp-row-num mono">{durationText(operation.effectiveDurationSec)}</span>
      <span className="pp-row-num pp-row-size mono">{estimateText(operationEstimate(operation))}</span>
      {operation.status === 'unknown' ? (
        <span className="pp-row-unknown" data-testid="operation-unknown">
          {t('connection.rowUnknown')}
        </span>
      ) : (
        <span className="pp-row-bar" aria-hidden={bar === null} title={bar === null ? undefined : `${bar}%`}>
          {bar !== null && <span className="pp-row-bar-fill" style={{ width: `${bar}%` }} />}
        </span>
      )}
    </div>
  );
});
