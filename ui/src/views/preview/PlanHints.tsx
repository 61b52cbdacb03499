// What the plan says beside its operations: name conflicts and overwrites with their quick fixes, and the notices
// with a link to their help section.
import { useTranslation } from 'react-i18next';
import { conflictHint, overwriteHint, validationText, type ConflictHint } from '../../state/rules/planning/validation';
import { useAppStore, getAppStore } from '../../state/flows/appStore';
import type { ExistingOutputsRow, NoteRow } from './previewModel';
import './PlanHints.css';

export function ConflictHints({ conflict, overwritten }: { conflict: boolean; overwritten: string | null }) {
  const { t } = useTranslation();
  // The conflict belongs to the plan on screen, so the hint reads the settings that plan was made from. Right
  // after an edit the next plan is still being made: the fix offered may already be out of date, so it waits.
  const current = useAppStore((state) => state.settings);
  const planned = useAppStore((state) => state.currentPlan?.settingsSnapshot);
  const basis = planned ?? current;
  const hints: ConflictHint[] = [];
  if (conflict) hints.push(conflictHint(basis.formula, basis.tokenSettings));
  if (overwritten !== null) hints.push(overwriteHint(basis.formula, overwritten));
  const replanPending = planned !== undefined && planned !== current;
  const fix = (hint: ConflictHint) => {
    const store = getAppStore().getState();
    if (hint.fix === 'addCounter') store.addFormulaToken('counter');
    else if (hint.fix === 'switchToPerPlan') store.updateTokenSettings('counter', { scope: 'per-plan' });
  };
  return hints.map((hint, index) => {
    // One button per fix: a counter added for a conflict also renames the output that would overwrite a file.
    const offered = hint.fix !== null && hint.fixI18nKey !== undefined && !hints.slice(0, index).some((earlier) => earlier.fix === hint.fix);
    return (
      <div className="pp-hint" role="note" key={hint.i18nKey}>
        <span className="pp-hint-mark" aria-hidden="true">
          ✕
        </span>
        <span className="pp-hint-text">{t(hint.i18nKey, hint.params)}</span>
        {offered && (
          <button type="button" className="btn pp-hint-fix" onClick={() => fix(hint)} disabled={replanPending}>
            {t(hint.fixI18nKey!)}
          </button>
        )}
      </div>
    );
  });
}

/** Errors that block the run for a reason the user fixes in the settings, with their text and help link. */
export function ErrorRows({ rows }: { rows: NoteRow[] }) {
  const { t } = useTranslation();
  const openHelp = (section: string) => getAppStore().getState().setHelpOpen(true, section);
  return rows.map((row) => (
    <div className="pp-hint" role="note" key={`${row.code}:${validationText(row.entry, t)}`}>
      <span className="pp-hint-mark" aria-hidden="true">
        ✕
      </span>
      <span className="pp-hint-text">{validationText(row.entry, t)}</span>
      <button type="button" className="pp-link" onClick={() => openHelp(row.helpSection)}>
        {t('planPreview.noticeWhy')}
      </button>
    </div>
  ));
}

/** Warnings a closed plan shows with their text; the open plan shows them all. */
export const WARNINGS_SHOWN_CLOSED = 2;

/**
 * Amber rows for what the outputs leave out (a subtitle, fonts), each naming it, with its help link. A closed plan
 * shows the first few and a button that opens it for the rest, so the panel stays low over the board.
 */
export function WarningRows({ rows, expanded }: { rows: NoteRow[]; expanded: boolean }) {
  const { t } = useTranslation();
  const openHelp = (section: string) => getAppStore().getState().setHelpOpen(true, section);
  const shown = expanded ? rows : rows.slice(0, WARNINGS_SHOWN_CLOSED);
  const hidden = rows.length - shown.length;
  return (
    <ul className="pp-warnings" aria-label={t('planPreview.warningsBlock', { count: rows.length })}>
      {shown.map((row) => {
        const text = validationText(row.entry, t);
        return (
          <li key={`${row.code}:${JSON.stringify(row.entry.context ?? {})}`} className="pp-hint pp-hint--warning pp-warning" data-testid="plan-warning">
            <span className="pp-hint-mark" aria-hidden="true">
              ⚠
            </span>
            <span className="pp-warning-text">
              {text}
              {row.count > 1 && <span className="pp-note-count"> — {t('planPreview.noticeOps', { count: row.count })}</span>}
            </span>
            <SyncFix row={row} />
            <button type="button" className="pp-link" onClick={() => openHelp(row.helpSection)}>
              {t('planPreview.noticeWhy')}
            </button>
          </li>
        );
      })}
      {hidden > 0 && (
        <li className="pp-warnings-more">
          <button type="button" className="pp-link" onClick={() => getAppStore().getState().setPlanPreviewExpanded(true)}>
            {t('planPreview.moreWarnings', { count: hidden })}
          </button>
        </li>
      )}
    </ul>
  );
}

/** The fix of an audio left out by its sync: use it anyway (a manual offset of 0), or take the unsure offset found. */
function SyncFix({ row }: { row: NoteRow }) {
  const { t } = useTranslation();
  const context = row.entry.context ?? {};
  const taskId = row.entry.taskId;
  if (row.code === 'SYNC_NO_MATCH' && taskId !== undefined) {
    return (
      <button type="button" className="btn pp-hint-fix" onClick={() => getAppStore().getState().setAudioTrackFields(taskId, String(context.audioId), { offsetMs: 0 })}>
        {t('sync.useAnyway')}
      </button>
    );
  }
  if (row.code === 'SYNC_UNSURE') {
    return (
      <button type="button" className="btn pp-hint-fix" onClick={() => getAppStore().getState().acceptFoundSync(String(context.pair))}>
        {t('sync.useFoundOffset')}
      </button>
    );
  }
  return null;
}

export function Notes({ rows }: { rows: NoteRow[] }) {
  const { t } = useTranslation();
  const openHelp = (section: string) => getAppStore().getState().setHelpOpen(true, section);
  return (
    <ul className="pp-notes" aria-label={t('planPreview.noticesBlock', { count: rows.length })}>
      {rows.map((row) => (
        <li key={`${row.code}:${JSON.stringify(row.entry.context ?? {})}`} className="pp-note">
          <span className="pp-note-mark" aria-hidden="true">
            ℹ
          </span>
          <span className="pp-note-text">
            {validationText(row.entry, t)}
            {row.count > 1 && <span className="pp-note-count"> — {t('planPreview.noticeOps', { count: row.count })}</span>}
          </span>
          <button type="button" className="pp-link" onClick={() => openHelp(row.helpSection)}>
            {t('planPreview.noticeWhy')}
          </button>
        </li>
      ))}
    </ul>
  );
}

/**
 * The amber row of outputs that would take the place of files already there, with their first names; with "Skip
 * when complete" it says the complete ones stay.
 */
export function ExistingOutputs({ row }: { row: ExistingOutputsRow }) {
  const { t } = useTranslation();
  const skip = useAppStore((state) => state.settings.existingOutputs) === 'skipComplete';
  const more = row.more > 0 ? ` ${t('existingOutputs.more', { count: row.more })}` : '';
  const text = t(skip ? 'validation.outputsExistSkip' : 'validation.outputsExist', { count: row.count, names: row.names }) + more;
  return (
    <div className="pp-hint pp-hint--warning" role="note" data-testid="existing-outputs">
      <span className="pp-hint-mark" aria-hidden="true">
        ⚠
      </span>
      <span className="pp-hint-text" title={text}>
        {text}
      </span>
    </div>
  );
}
