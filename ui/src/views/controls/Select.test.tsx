// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { nextHighlight, opensAbove, Select, type SelectOption } from './Select';

afterEach(cleanup);

const OUTPUT: SelectOption[] = [
  { value: 'near_audio', label: 'Near audio' },
  { value: 'near_video', label: 'Near video' },
  { value: 'custom', label: 'Custom path' },
];

function Harness({ initial = 'near_audio', options = OUTPUT, disabled = false }: { initial?: string; options?: SelectOption[]; disabled?: boolean }) {
  const [value, setValue] = useState(initial);
  return (
    <>
      <button type="button">before</button>
      <Select label="Output folder" value={value} options={options} onChange={setValue} disabled={disabled} />
      <output data-testid="value">{value}</output>
    </>
  );
}

const button = () => screen.getByRole('button', { name: 'Output folder' });
const key = (name: string) => fireEvent.keyDown(button(), { key: name });
const highlighted = () => {
  const id = button().getAttribute('aria-activedescendant');
  return id ? document.getElementById(id)?.textContent : null;
};

describe('nextHighlight', () => {
  const labels = ['Near audio', 'Near video', 'Custom path'];
  it.each([
    ['ArrowDown', 0, 1],
    ['ArrowDown', 2, 2], // stops at the end
    ['ArrowUp', 0, 0], // and at the start
    ['Home', 2, 0],
    ['End', 0, 2],
    ['n', 0, 1],
    ['n', 1, 0], // wraps to the top
    ['C', 0, 2], // case-insensitive
    ['x', 1, 1], // no match keeps the highlight
    ['Shift', 1, undefined],
    [' ', 1, undefined],
  ])('%s from %i gives %s', (name, from, expected) => {
    expect(nextHighlight(labels, from, name)).toBe(expected);
  });
});

describe('Select', () => {
  it.each(['Enter', ' ', 'ArrowDown', 'ArrowUp'])('opens with %j on the chosen option', (name) => {
    render(<Harness initial="near_video" />);
    key(name);
    expect(button()).toHaveProperty('ariaExpanded', 'true');
    expect(screen.getByRole('listbox')).toBeTruthy();
    expect(highlighted()).toBe('Near video');
  });

  it('opens on the first option when the value is not among them, and shows an empty label', () => {
    render(<Harness initial="elsewhere" />);
    expect(button().textContent).toBe('▾');
    fireEvent.click(button());
    expect(highlighted()).toBe('Near audio');
  });

  it('moves by keys and chooses with Enter, closing and keeping the focus on the button', () => {
    render(<Harness />);
    button().focus();
    key('Enter');
    key('End');
    key('ArrowDown');
    expect(highlighted()).toBe('Custom path');
    key('Enter');
    expect(screen.getByTestId('value').textContent).toBe('custom');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(button());
  });

  it('typing n twice from "Near audio" goes to "Near video" and wraps back', () => {
    render(<Harness />);
    key('ArrowDown');
    key('n');
    expect(highlighted()).toBe('Near video');
    key('n');
    expect(highlighted()).toBe('Near audio');
  });

  it('Escape closes without choosing and does not reach an enclosing handler', () => {
    let outer = 0;
    render(
      <div onKeyDown={() => (outer += 1)}>
        <Harness />
      </div>,
    );
    key('ArrowDown');
    key('ArrowDown');
    const before = outer;
    key('Escape');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.getByTestId('value').textContent).toBe('near_audio');
    expect(outer).toBe(before);
  });

  it('pressing an option chooses it; pressing outside closes the list', () => {
    render(<Harness />);
    fireEvent.click(button());
    fireEvent.pointerDown(screen.getByRole('option', { name: 'Near video' }));
    expect(screen.getByTestId('value').textContent).toBe('near_video');
    expect(document.activeElement).toBe(button());

    fireEvent.click(button());
    act(() => {
      screen.getByRole('button', { name: 'before' }).dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.getByTestId('value').textContent).toBe('near_video');
  });

  it('shows group titles and second lines', () => {
    render(
      <Harness
        initial="b"
        options={[
          { value: 'a', label: 'default', description: 'Video _ Audio', group: 'Bundled' },
          { value: 'b', label: 'mine', group: 'My presets' },
        ]}
      />,
    );
    fireEvent.click(button());
    const list = screen.getByRole('listbox');
    expect(list.textContent).toBe('BundleddefaultVideo _ AudioMy presetsmine');
    expect(screen.getByRole('option', { name: 'mine' }).getAttribute('aria-selected')).toBe('true');
  });

  it('a disabled select neither opens nor takes the focus by Tab', () => {
    render(<Harness disabled />);
    expect(button().hasAttribute('disabled')).toBe(true);
    fireEvent.click(button());
    key('Enter');
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});

describe('where the list opens', () => {
  afterEach(() => vi.restoreAllMocks());

  // A 26 px button inside a clipping zone, a 120 px list, jsdom's 1024 × 768 window.
  const open = (buttonTop: number) => {
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const box = (top: number, height: number) => ({ top, bottom: top + height, left: 40, right: 140, width: 100, height, x: 40, y: top, toJSON: () => ({}) });
      if (this.getAttribute('role') === 'listbox') return box(0, 120);
      if (this.classList.contains('select-button')) return box(buttonTop, 26);
      return box(0, 0);
    });
    render(
      <div data-testid="zone" style={{ overflow: 'hidden', contentVisibility: 'auto' }}>
        <Harness />
      </div>,
    );
    fireEvent.click(button());
    return screen.getByRole('listbox');
  };

  it.each([
    ['below the button with room below', 20, { top: '49px', left: '40px', minWidth: '100px' }, 'bottom'],
    ['above the button near the window\'s bottom', 700, { bottom: '71px', left: '40px' }, 'top'],
  ])('%s, outside the clipping zone', (_name, buttonTop, placed, unset) => {
    const list = open(buttonTop);
    expect(screen.getByTestId('zone').contains(list)).toBe(false);
    expect(list.style).toMatchObject(placed);
    expect(list.style.getPropertyValue(unset)).toBe('');
  });

  it('an option of the layer is chosen by a press; a scroll outside the list closes it, one inside does not', () => {
    fireEvent.pointerDown(within(open(20)).getByRole('option', { name: 'Custom path' }));
    expect(screen.getByTestId('value').textContent).toBe('custom');
    fireEvent.click(button());
    fireEvent.scroll(screen.getByRole('listbox'));
    expect(screen.queryByRole('listbox')).not.toBeNull();
    fireEvent.scroll(screen.getByTestId('zone'));
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it.each([
    [{ top: 100, bottom: 126 }, 120, { top: 0, bottom: 768 }, false],
    [{ top: 700, bottom: 726 }, 120, { top: 0, bottom: 768 }, true],
    [{ top: 30, bottom: 56 }, 120, { top: 0, bottom: 100 }, false], // room on neither side: below has more
    [{ top: 60, bottom: 86 }, 120, { top: 0, bottom: 100 }, true], // and above has more
  ])('opensAbove(%o, %i, %o) is %s', (rect, height, bounds, above) => {
    expect(opensAbove(rect, height, bounds)).toBe(above);
  });
});
