// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { COUNTER_LIMITS } from '../../state/rules/settings/settings';
import { NumberStepper, parseStepperInput } from './NumberStepper';

afterEach(cleanup);

describe('parseStepperInput', () => {
  it.each([
    ['12', 1, 9, 9],
    ['0', 1, 9, 1],
    ['', 1, 9, 1], // emptied counts as 0, then clamped
    ['', 0, 100, 0],
    [' 7 ', 0, 100, 7],
    ['3.9', 0, 100, 3],
    ['abc', 0, 100, null],
    ['-', 0, 100, null],
    ['Infinity', 0, 100, null],
  ])('%j within %i..%i gives %s', (text, min, max, expected) => {
    expect(parseStepperInput(text, min, max)).toBe(expected);
  });

  // The counter's fields are steppers within COUNTER_LIMITS: what a typed value becomes there.
  it.each([
    ['start', '-4', 0],
    ['start', '12', 12],
    ['start', '', 0],
    ['step', '0', 1],
    ['step', 'NaN', null],
    ['padding', '12', 9],
    ['padding', '0', 1],
    ['padding', 'abc', null],
  ] as const)('counter %s: %j gives %s', (field, text, expected) => {
    expect(parseStepperInput(text, COUNTER_LIMITS[field].min, COUNTER_LIMITS[field].max)).toBe(expected);
  });
});

function Harness({ initial, min, max }: { initial: number; min: number; max: number }) {
  const [value, setValue] = useState(initial);
  const [changes, setChanges] = useState<number[]>([]);
  return (
    <>
      <NumberStepper
        label="Padding"
        value={value}
        min={min}
        max={max}
        onChange={(next) => {
          setValue(next);
          setChanges((list) => [...list, next]);
        }}
      />
      <output data-testid="changes">{changes.join(',')}</output>
    </>
  );
}

const field = () => screen.getByRole('textbox', { name: 'Padding' }) as HTMLInputElement;
const changes = () => screen.getByTestId('changes').textContent;

describe('NumberStepper', () => {
  it('takes typed numbers at once, clamped; empties count as 0; non-numbers are ignored', () => {
    render(<Harness initial={3} min={1} max={9} />);
    fireEvent.change(field(), { target: { value: '12' } });
    expect(changes()).toBe('9');
    expect(field().value).toBe('9');
    fireEvent.change(field(), { target: { value: '' } });
    expect(changes()).toBe('9,1');
    expect(field().value).toBe(''); // stays empty while being edited
    fireEvent.change(field(), { target: { value: 'x' } });
    expect(changes()).toBe('9,1');
    fireEvent.blur(field());
    expect(field().value).toBe('1');
  });

  it('steps by one with the buttons and the arrow keys, never past the limits', () => {
    render(<Harness initial={0} min={0} max={2} />);
    const down = screen.getByRole('button', { name: 'Decrement' });
    const up = screen.getByRole('button', { name: 'Increment' });
    fireEvent.click(down);
    expect(changes()).toBe('');
    expect(field().value).toBe('0');
    fireEvent.click(up);
    fireEvent.keyDown(field(), { key: 'ArrowUp' });
    fireEvent.keyDown(field(), { key: 'ArrowUp' });
    expect(changes()).toBe('1,2');
    expect(field().value).toBe('2');
  });

  it('keeps its buttons out of the Tab order', () => {
    render(<Harness initial={1} min={0} max={9} />);
    for (const name of ['Increment', 'Decrement']) {
      expect(screen.getByRole('button', { name }).tabIndex).toBe(-1);
    }
  });
});
