// The tooltip every view uses: wraps one control and shows a bubble after the pointer has rested on it for 550 ms.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { getAppStore } from '../../state/flows/appStore';
import { tooltipText } from '../../texts/tooltips';
import { placeTooltip, TOOLTIP_DELAY_MS, type TooltipSide } from './tooltipPlacement';
import './Tooltip.css';

export interface TooltipProps {
  /** An entry of the tooltip table, shown in the language of the preferences. */
  entry?: string;
  /** A ready text; wins over `entry`. */
  text?: string;
  side?: TooltipSide;
  /** Extra class of the wrapper, for layout. */
  className?: string;
  /** The wrapper's role where its container needs one (a cell of a file list). */
  role?: 'gridcell';
  children: ReactNode;
}

// All tooltips share one subscription to the store and hear only of language changes: a board of a thousand
// files holds thousands of tooltips, and a subscription each would be checked on every change of the store.
const languageListeners = new Set<() => void>();
let stopWatchingLanguage: (() => void) | null = null;

function subscribeLanguage(listener: () => void): () => void {
  stopWatchingLanguage ??= getAppStore().subscribe((state, previous) => {
    if (state.appPreferences.language === previous.appPreferences.language) return;
    for (const notify of [...languageListeners]) notify();
  });
  languageListeners.add(listener);
  return () => {
    languageListeners.delete(listener);
    if (languageListeners.size === 0 && stopWatchingLanguage) {
      stopWatchingLanguage();
      stopWatchingLanguage = null;
    }
  };
}

const currentLanguage = () => getAppStore().getState().appPreferences.language;

/** The tooltip table's text of an entry in the current language. */
export function useTooltip(entry: string): string {
  const language = useSyncExternalStore(subscribeLanguage, currentLanguage);
  return tooltipText(entry, language);
}

export function Tooltip({ entry, text, side = 'top', className, role, children }: TooltipProps) {
  const fromTable = useTooltip(entry ?? '');
  const content = text ?? fromTable;
  const anchorRef = useRef<HTMLSpanElement>(null);
  const bubbleRef = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  // Bubbles sit low in the page's layers, under menus and dialogs; a control inside a dialog needs its bubble
  // above that dialog.
  const [inDialog, setInDialog] = useState(false);

  const cancel = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);
  const hide = useCallback(() => {
    cancel();
    setOpen(false);
    setPosition(null);
  }, [cancel]);

  useEffect(() => cancel, [cancel]);

  useLayoutEffect(() => {
    if (!open || !anchorRef.current || !bubbleRef.current) return;
    const anchor = anchorRef.current.getBoundingClientRect();
    const bubble = bubbleRef.current.getBoundingClientRect();
    const placed = placeTooltip(
      { left: anchor.left, top: anchor.top, width: anchor.width, height: anchor.height },
      { width: bubble.width, height: bubble.height },
      { width: window.innerWidth, height: window.innerHeight },
      side,
    );
    setPosition({ left: placed.left, top: placed.top });
  }, [open, side, content]);

  const show = () => {
    cancel();
    if (!content) return;
    timer.current = setTimeout(() => {
      timer.current = null;
      setInDialog(anchorRef.current?.closest('[role="dialog"], [role="alertdialog"]') != null);
      setOpen(true);
    }, TOOLTIP_DELAY_MS);
  };

  return (
    <span
      ref={anchorRef}
      className={className ? `tooltip-anchor ${className}` : 'tooltip-anchor'}
      role={role}
      onPointerEnter={show}
      onPointerLeave={hide}
      onPointerDown={hide}
    >
      {children}
      {open && content ? <Bubble bubbleRef={bubbleRef} inDialog={inDialog} position={position} content={content} /> : null}
    </span>
  );
}

interface BubbleProps {
  bubbleRef: RefObject<HTMLDivElement | null>;
  inDialog: boolean;
  /** Null until measured: the first layout is hidden, at the corner, only to take the bubble's size. */
  position: { left: number; top: number } | null;
  content: string;
}

function Bubble({ bubbleRef, inDialog, position, content }: BubbleProps) {
  return createPortal(
    <div
      ref={bubbleRef}
      role="tooltip"
      className={inDialog ? 'tooltip-bubble tooltip-bubble-in-dialog' : 'tooltip-bubble'}
      style={position ? { left: position.left, top: position.top } : { left: 0, top: 0, visibility: 'hidden' }}
    >
      {content}
    </div>,
    document.body,
  );
}
