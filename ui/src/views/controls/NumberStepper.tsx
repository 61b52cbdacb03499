// The number field of the counter settings and the audio offsets: typed numbers are taken at once, every value is
// clamped, and the two small buttons step by one without being Tab stops (the arrow keys do the same from the field;
// a field may step further with Shift or Alt).
import { useEffect, useState, type KeyboardEvent } from 'react';
import './NumberStepper.css';

export interface NumberStepperProps {
  value: number;
  min: number;
  max: number;
  onChange(value: number): void;
  /** Accessible name of the field. */
  label: string;
  id?: string;
  width?: number;
  /** The value one step gives (the arrow keys and the buttons, with their Shift and Alt); by default one more or less. */
  stepOf?(value: number, direction: 1 | -1, keys: { shift: boolean; alt: boolean }): number;
  /** -1 inside a composite widget that moves the focus itself (the file lists). */
  tabIndex?: number;
}

/** The value a typed text stands for: empty counts as 0, non-numbers give null (ignored), the rest is clamped. */
export function parseStepperInput(text: string, min: number, max: number): number | null {
  const trimmed = text.trim();
  const value = trimmed === '' ? 0 : Number(trimmed);
  if (!Number.isFinite(value)) return null;
  return clamp(Math.trunc(value), min, max);
}

function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

const plusOne = (value: number, direction: 1 | -1) => value + direction;

export function NumberStepper({ value, min, max, onChange, label, id, width = 64, stepOf = plusOne, tabIndex }: NumberStepperProps) {
  // What the field shows; an emptied field stays empty while it is being edited.
  const [draft, setDraft] = useState(String(value));
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the draft follows a value changed from outside the field
    setDraft((current) => (current.trim() === '' && parseStepperInput(current, min, max) === value ? current : String(value)));
  }, [value, min, max]);

  const step = (direction: 1 | -1, keys: { shiftKey: boolean; altKey: boolean }) => {
    const base = Number.isFinite(value) ? value : min;
    const next = clamp(stepOf(base, direction, { shift: keys.shiftKey, alt: keys.altKey }), min, max);
    setDraft(String(next));
    if (next !== value) onChange(next);
  };

  const onInput = (text: string) => {
    const next = parseStepperInput(text, min, max);
    if (next === null) return;
    setDraft(text.trim() === '' ? '' : String(next));
    if (next !== value) onChange(next);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      event.preventDefault();
      step(event.key === 'ArrowUp' ? 1 : -1, event);
    }
  };

  return (
    <span className="stepper" style={{ width }}>
      <input
        id={id}
        className="stepper-input mono"
        type="text"
        inputMode="numeric"
        aria-label={label}
        tabIndex={tabIndex}
        value={draft}
        onChange={(event) => onInput(event.target.value)}
        onKeyDown={onKeyDown}
        onBlur={() => setDraft(String(value))}
      />
      <span className="stepper-buttons">
        <button type="button" tabIndex={-1} aria-label="Increment" disabled={value >= max} onClick={(event) => step(1, event)}>
          ▲
        </button>
        <button type="button" tabIndex={-1} aria-label="Decrement" disabled={value <= min} onClick={(event) => step(-1, event)}>
          ▼
        </button>
      </span>
    </span>
  );
}
