// The frame of every modal box of the window (confirmation, preset save, summary, help, the page's file dialog): a
// dimmed backdrop, a centred box with the dialog role, focus kept inside while it is open and given back when it
// closes, and the keyboard routed to the top-most box before anything else on the page sees it. Enter acts on the
// focused button, or runs the box's default action from anywhere else in it; never on a control behind the box.
// The global shortcuts stand back while any box is open (state/shortcuts looks for an aria-modal box).
import { useEffect, useLayoutEffect, useRef, type ReactNode, type RefObject } from 'react';
import './Modal.css';

type KeyHandler = (event: KeyboardEvent) => void;

// Only the top-most box hears the keyboard: a confirmation over the help must not also close the help.
const keyHandlers: { current: KeyHandler }[] = [];

function routeKey(event: KeyboardEvent): void {
  keyHandlers.at(-1)?.current(event);
}

function pushKeyHandler(entry: { current: KeyHandler }): () => void {
  // A capture listener on the document runs before the global shortcuts and before the focused control.
  if (keyHandlers.length === 0) document.addEventListener('keydown', routeKey, true);
  keyHandlers.push(entry);
  return () => {
    const position = keyHandlers.indexOf(entry);
    if (position >= 0) keyHandlers.splice(position, 1);
    if (keyHandlers.length === 0) document.removeEventListener('keydown', routeKey, true);
  };
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function keepTabInside(event: KeyboardEvent, box: HTMLElement): void {
  const items = [...box.querySelectorAll<HTMLElement>(FOCUSABLE)];
  if (items.length === 0) {
    event.preventDefault();
    box.focus();
    return;
  }
  const first = items[0]!;
  const last = items.at(-1)!;
  const active = document.activeElement;
  if (event.shiftKey && (active === first || !box.contains(active))) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (active === last || !box.contains(active))) {
    event.preventDefault();
    first.focus();
  }
}

const isButton = (element: Element): element is HTMLElement =>
  element instanceof HTMLButtonElement || element.getAttribute('role') === 'button' || (element instanceof HTMLAnchorElement && element.hasAttribute('href'));

/**
 * Enter in a box: the focused button is pressed (once: a held key repeats nothing, so it cannot act on a box that
 * opened under it), anything else in the box gets the default action when there is one, and a focus that escaped
 * the box is brought back without pressing what it was on. True when the key was taken here.
 */
function routeEnter(event: KeyboardEvent, box: HTMLElement, onEnter: (() => void) | undefined): boolean {
  const active = document.activeElement;
  if (active && box.contains(active) && active !== box) {
    if (isButton(active)) {
      if (!event.repeat && !(active as HTMLButtonElement).disabled) active.click();
      return true;
    }
    if (onEnter === undefined) return false; // the control's own Enter (a list, a path field)
  } else if (!active || !box.contains(active)) {
    box.focus({ preventScroll: true });
  }
  if (!event.repeat) onEnter?.();
  return true;
}

export interface ModalProps {
  /** Id of the element that names the dialog (its title). */
  labelledBy: string;
  /** A click on the backdrop; without it the click does nothing. */
  onDismiss?: () => void;
  /** The default action, run by Enter anywhere in the box but on a button. */
  onEnter?: () => void;
  /**
   * Every key pressed while this box is the top-most one; return true when the key was handled here, which also
   * keeps it from the page's other key handlers.
   */
  onKey?: (event: KeyboardEvent) => boolean;
  /** Focused when the box opens; the box itself otherwise. */
  initialFocus?: RefObject<HTMLElement | null>;
  /**
   * Where the dimmed backdrop lies: under the notifications for a box that reports through them while it is open
   * (the help, the summary's copy, the preset save's failures), over them for a box that asks a question.
   */
  backdropLayer?: 'popover' | 'modal';
  className?: string;
  children: ReactNode;
}

export function Modal({ labelledBy, onDismiss, onEnter, onKey, initialFocus, backdropLayer = 'modal', className, children }: ModalProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const handler = useRef<KeyHandler>(() => {});
  // Refreshed after every render, so a key always meets the latest `onKey`.
  useLayoutEffect(() => {
    handler.current = (event) => {
      const box = boxRef.current;
      if (event.key === 'Tab' && box) {
        keepTabInside(event, box);
        return;
      }
      const plainEnter = event.key === 'Enter' && !event.isComposing && !event.ctrlKey && !event.metaKey && !event.altKey;
      if (onKey?.(event) || (plainEnter && box !== null && routeEnter(event, box, onEnter))) {
        event.preventDefault();
        event.stopPropagation();
      }
    };
  });

  useEffect(() => pushKeyHandler(handler), []);

  useLayoutEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    (initialFocus?.current ?? boxRef.current)?.focus({ preventScroll: true });
    return () => {
      if (previous && previous.isConnected) previous.focus({ preventScroll: true });
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- focus moves once, when the box opens
  }, []);

  return (
    <>
      <div className={`modal-backdrop modal-backdrop-${backdropLayer}`} onClick={onDismiss} data-testid="modal-backdrop" />
      <div className={`modal-place modal-place-${backdropLayer}`}>
        <div
          ref={boxRef}
          role="dialog"
          aria-modal="true"
          aria-labelledby={labelledBy}
          tabIndex={-1}
          className={className ? `modal-box ${className}` : 'modal-box'}
        >
          {children}
        </div>
      </div>
    </>
  );
}
