// The one drop-down list of the panels: a button showing the chosen option and a list that opens below it, or above it
// when the window has no room below; the list stands in a layer on the page's body, above every zone and row.
// Focus stays on the button while the list is open (the highlight is announced through aria-activedescendant),
// so every key is handled in one place and closing never has to find its way back.
import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import './Select.css';

export interface SelectOption<V extends string = string> {
  value: V;
  label: string;
  /** A second, fainter line under the label. */
  description?: string;
  /** Options with the same group follow each other under that title. */
  group?: string;
  /** Extra style of the option row (token colours, for example). */
  style?: CSSProperties;
}

export interface SelectProps<V extends string = string> {
  /** The chosen value; one outside the options shows an empty label. */
  value: V | string | null;
  options: readonly SelectOption<V>[];
  onChange(value: V): void;
  /** Accessible name of the button. */
  label: string;
  disabled?: boolean;
  /** Width of the button in pixels; with `fit`, its least width. */
  width?: number;
  /** The button grows to show its whole text, whatever the language and the font, rather than cut it. */
  fit?: boolean;
  /** What the button shows instead of the chosen option's label. */
  buttonText?: ReactNode;
  /** Shown in the open list when there are no options. */
  emptyText?: string;
  /** Opens the list to the right edge of the button rather than the left. */
  alignEnd?: boolean;
  /** Controlled open state; without it the control keeps its own. */
  open?: boolean;
  onOpenChange?(open: boolean): void;
  className?: string;
  id?: string;
  /** -1 inside a composite widget that moves the focus itself (the file lists). */
  tabIndex?: number;
}

/** The position a highlight moves to for a key of an open list, or undefined when the key does not move it. */
export function nextHighlight(labels: readonly string[], current: number, key: string): number | undefined {
  const last = labels.length - 1;
  if (last < 0) return undefined;
  switch (key) {
    case 'ArrowDown':
      return Math.min(last, current + 1);
    case 'ArrowUp':
      return Math.max(0, current - 1);
    case 'Home':
      return 0;
    case 'End':
      return last;
  }
  if ([...key].length !== 1 || key === ' ') return undefined;
  const wanted = key.toLocaleLowerCase();
  for (let step = 1; step <= labels.length; step += 1) {
    const position = (current + step) % labels.length;
    if (labels[position]!.toLocaleLowerCase().startsWith(wanted)) return position;
  }
  return current;
}

/** The open state: the caller's when it passes one, else the control's own; a disabled control is never open. */
function useOpenState(
  controlledOpen: boolean | undefined,
  onOpenChange: ((open: boolean) => void) | undefined,
  disabled: boolean,
) {
  const [ownOpen, setOwnOpen] = useState(false);
  const open = !disabled && (controlledOpen ?? ownOpen);
  const setOpen = useCallback(
    (next: boolean) => {
      if (controlledOpen === undefined) setOwnOpen(next);
      onOpenChange?.(next);
    },
    [controlledOpen, onOpenChange],
  );
  return [open, setOpen] as const;
}

/** The highlighted option of the list: kept in view, and placed on the chosen option at every opening. */
function useHighlight(
  open: boolean,
  selectedIndex: number,
  buttonRef: RefObject<HTMLButtonElement | null>,
  listRef: RefObject<HTMLDivElement | null>,
) {
  const [highlight, setHighlight] = useState(0);
  // Every opening starts on the chosen option, or the first when none is chosen.
  const wasOpen = useRef(false);
  useLayoutEffect(() => {
    if (open && !wasOpen.current) {
      setHighlight(Math.max(0, selectedIndex));
      // opened from elsewhere (a keyboard shortcut): the keys must reach the list
      if (document.activeElement !== buttonRef.current) buttonRef.current?.focus();
    }
    wasOpen.current = open;
  }, [open, selectedIndex, buttonRef]);

  useEffect(() => {
    if (!open) return;
    listRef.current?.querySelector<HTMLElement>(`[data-index="${highlight}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [open, highlight, listRef]);
  return [highlight, setHighlight] as const;
}

/** Whether a list of `listHeight` opens above its button: only when it does not fit below and above has more room. */
export function opensAbove(button: { top: number; bottom: number }, listHeight: number, bounds: { top: number; bottom: number }): boolean {
  const below = bounds.bottom - button.bottom;
  const above = button.top - bounds.top;
  return below < listHeight && above > below;
}

const LIST_GAP_PX = 3;

/**
 * Where the open list stands in the window. The list lives in a layer of its own on the page's body, so no scrolling
 * zone, contained row or later sibling around the button can cut or cover it; it goes above the button when the
 * window has no room for it below. Measured at each opening, before paint; a scroll outside the list or a resize
 * closes it rather than leave it standing apart from its button.
 */
function useListPlacement(
  open: boolean,
  alignEnd: boolean,
  buttonRef: RefObject<HTMLButtonElement | null>,
  listRef: RefObject<HTMLDivElement | null>,
  setOpen: (open: boolean) => void,
): CSSProperties {
  const [style, setStyle] = useState<CSSProperties>({ visibility: 'hidden' });
  useLayoutEffect(() => {
    const button = buttonRef.current;
    const list = listRef.current;
    if (!open || !button || !list) {
      setStyle({ visibility: 'hidden' });
      return;
    }
    const rect = button.getBoundingClientRect();
    const height = list.getBoundingClientRect().height + LIST_GAP_PX + 4;
    const above = opensAbove(rect, height, { top: 0, bottom: window.innerHeight });
    setStyle({
      minWidth: rect.width,
      ...(above ? { bottom: window.innerHeight - rect.top + LIST_GAP_PX } : { top: rect.bottom + LIST_GAP_PX }),
      ...(alignEnd ? { right: document.documentElement.clientWidth - rect.right } : { left: rect.left }),
    });
  }, [open, alignEnd, buttonRef, listRef]);
  useEffect(() => {
    if (!open) return;
    const onScroll = (event: Event) => {
      if (!(event.target instanceof Node && listRef.current?.contains(event.target))) setOpen(false);
    };
    const onResize = () => setOpen(false);
    document.addEventListener('scroll', onScroll, true);
    window.addEventListener('resize', onResize);
    return () => {
      document.removeEventListener('scroll', onScroll, true);
      window.removeEventListener('resize', onResize);
    };
  }, [open, listRef, setOpen]);
  return style;
}

/** A press anywhere outside the control closes its list. */
function useCloseOnPressOutside(
  open: boolean,
  rootRef: RefObject<HTMLDivElement | null>,
  listRef: RefObject<HTMLDivElement | null>,
  setOpen: (open: boolean) => void,
) {
  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!rootRef.current?.contains(target) && !listRef.current?.contains(target)) setOpen(false);
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    return () => document.removeEventListener('pointerdown', onPointerDown, true);
  }, [open, rootRef, listRef, setOpen]);
}

interface ListKeys {
  open: boolean;
  setOpen(open: boolean): void;
  labels(): string[];
  highlight: number;
  setHighlight(index: number): void;
  choose(index: number): void;
}

/** Every key of the control, on its button: open, move the highlight, choose, close. */
function handleSelectKey(event: KeyboardEvent<HTMLButtonElement>, keys: ListKeys) {
  const { open, setOpen, highlight } = keys;
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  if (!open) {
    if (['Enter', ' ', 'ArrowDown', 'ArrowUp'].includes(event.key)) {
      event.preventDefault();
      setOpen(true);
    }
    return;
  }
  if (event.key === 'Escape') {
    // handled here so that a pop-over around the select stays open
    event.preventDefault();
    event.stopPropagation();
    setOpen(false);
    return;
  }
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    keys.choose(highlight);
    return;
  }
  if (event.key === 'Tab') {
    setOpen(false);
    return;
  }
  const next = nextHighlight(keys.labels(), highlight, event.key);
  if (next !== undefined) {
    event.preventDefault();
    keys.setHighlight(next);
  }
}

interface OptionRowsProps<V extends string> {
  options: readonly SelectOption<V>[];
  emptyText: string | undefined;
  selectedIndex: number;
  highlight: number;
  optionId(index: number): string;
  onHighlight(index: number): void;
  onChoose(index: number): void;
}

/** The rows of the open list: each option, with a group title before the first option of each group. */
function OptionRows<V extends string>(props: OptionRowsProps<V>) {
  const { options, emptyText, selectedIndex, highlight, optionId, onHighlight, onChoose } = props;
  if (options.length === 0 && emptyText) return <div className="select-empty">{emptyText}</div>;
  const rows: ReactNode[] = [];
  let group: string | undefined;
  options.forEach((option, index) => {
    if (option.group !== undefined && option.group !== group) {
      rows.push(
        <div key={`group-${index}`} className="select-group" role="presentation">
          {option.group}
        </div>,
      );
    }
    group = option.group;
    rows.push(
      <div
        key={`${index}-${option.value}`}
        id={optionId(index)}
        data-index={index}
        role="option"
        aria-selected={index === selectedIndex}
        className={`select-option${index === highlight ? ' is-highlighted' : ''}${index === selectedIndex ? ' is-selected' : ''}`}
        style={option.style}
        onPointerMove={() => onHighlight(index)}
        onPointerDown={(event) => {
          event.preventDefault();
          onChoose(index);
        }}
      >
        <span className="select-option-label">{option.label}</span>
        {option.description ? <span className="select-option-description">{option.description}</span> : null}
      </div>,
    );
  });
  return rows;
}

export function Select<V extends string = string>(props: SelectProps<V>) {
  const { value, options, onChange, label, disabled = false, width, fit = false, buttonText, emptyText, alignEnd, className, id, tabIndex } = props;
  const [open, setOpen] = useOpenState(props.open, props.onOpenChange, disabled);
  const selectedIndex = options.findIndex((option) => option.value === value);
  const rootRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [highlight, setHighlight] = useHighlight(open, selectedIndex, buttonRef, listRef);
  useCloseOnPressOutside(open, rootRef, listRef, setOpen);
  const listStyle = useListPlacement(open, alignEnd ?? false, buttonRef, listRef, setOpen);
  const baseId = useId();
  const optionId = (index: number) => `${baseId}-option-${index}`;

  const choose = (index: number) => {
    const option = options[index];
    setOpen(false);
    buttonRef.current?.focus();
    if (option) onChange(option.value);
  };
  const labels = () => options.map((option) => option.label);
  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) =>
    handleSelectKey(event, { open, setOpen, labels, highlight, setHighlight, choose });

  const shown = buttonText ?? (selectedIndex >= 0 ? options[selectedIndex]!.label : '');
  return (
    <div
      ref={rootRef}
      className={['select', fit ? 'select--fit' : '', className ?? ''].filter(Boolean).join(' ')}
      style={width ? (fit ? { minWidth: width } : { width }) : undefined}
    >
      <button
        ref={buttonRef}
        id={id}
        type="button"
        className="select-button"
        aria-label={label}
        tabIndex={tabIndex}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? `${baseId}-list` : undefined}
        aria-activedescendant={open && options.length > 0 ? optionId(highlight) : undefined}
        disabled={disabled}
        onClick={() => setOpen(!open)}
        onKeyDown={onKeyDown}
      >
        <span className="select-value">{shown}</span>
        <span className="select-caret" aria-hidden="true">
          ▾
        </span>
      </button>
      {open
        ? createPortal(
            <div ref={listRef} id={`${baseId}-list`} role="listbox" aria-label={label} className="select-list" style={listStyle}>
              <OptionRows
                {...{ options, emptyText, selectedIndex, highlight, optionId }}
                onHighlight={setHighlight}
                onChoose={choose}
              />
            </div>,
            document.body,
          )
        : null}
    </div>
  );
}
