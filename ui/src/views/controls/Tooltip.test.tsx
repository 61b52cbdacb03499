// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getAppStore } from '../../state/flows/appStore';
import { Tooltip } from './Tooltip';
import { placeTooltip, type Rect, type TooltipSide } from './tooltipPlacement';

const viewport = { width: 1200, height: 800 };
const bubble = { width: 100, height: 30 };
const at = (left: number, top: number, width = 80, height = 28): Rect => ({ left, top, width, height });

describe('tooltip placement', () => {
  it.each<[string, Rect, TooltipSide, { left: number; top: number; side: TooltipSide }]>([
    ['above, centred, 6 px away', at(500, 400), 'top', { left: 490, top: 364, side: 'top' }],
    ['below', at(500, 400), 'bottom', { left: 490, top: 434, side: 'bottom' }],
    ['left, centred vertically', at(500, 400), 'left', { left: 394, top: 399, side: 'left' }],
    ['right', at(500, 400), 'right', { left: 586, top: 399, side: 'right' }],
    ['asked for the top at the window top edge: opens below', at(500, 0), 'top', { left: 490, top: 34, side: 'bottom' }],
    ['asked for the bottom at the window bottom edge: opens above', at(500, 772), 'bottom', { left: 490, top: 736, side: 'top' }],
    ['asked for the left at the left edge: opens right', at(0, 400), 'left', { left: 86, top: 399, side: 'right' }],
    ['pushed in from the left edge, 6 px to spare', at(0, 400), 'top', { left: 6, top: 364, side: 'top' }],
    ['pushed in from the right edge', at(1150, 400), 'bottom', { left: 1094, top: 434, side: 'bottom' }],
  ])('%s', (_, anchor, side, expected) => {
    expect(placeTooltip(anchor, bubble, viewport, side)).toEqual(expected);
  });

  it('keeps a bubble taller than the room on both sides inside the window', () => {
    const placed = placeTooltip(at(500, 40, 80, 720), { width: 100, height: 60 }, viewport, 'top');
    expect(placed.top).toBeGreaterThanOrEqual(6);
    expect(placed.top + 60).toBeLessThanOrEqual(794);
  });
});

describe('tooltip timing', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    act(() => getAppStore().getState().setAppPreference('language', 'en'));
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  const control = () => screen.getByRole('button', { name: 'Go' });

  it('shows the bubble after the pointer has rested 550 ms, and hides it at once on leaving', () => {
    render(
      <Tooltip text={'Line one\nline two'}>
        <button type="button">Go</button>
      </Tooltip>,
    );
    fireEvent.pointerEnter(control());
    act(() => vi.advanceTimersByTime(549));
    expect(screen.queryByRole('tooltip')).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('tooltip').textContent).toBe('Line one\nline two');
    fireEvent.pointerLeave(control());
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it('lifts the bubble of a control inside a dialog above the dialog', () => {
    render(
      <div role="dialog">
        <Tooltip text="Close">
          <button type="button">Go</button>
        </Tooltip>
      </div>,
    );
    fireEvent.pointerEnter(control());
    act(() => vi.advanceTimersByTime(550));
    expect(screen.getByRole('tooltip').className).toContain('tooltip-bubble-in-dialog');
  });

  it('cancels a pending bubble when the pointer leaves early', () => {
    render(
      <Tooltip entry="start">
        <button type="button">Go</button>
      </Tooltip>,
    );
    fireEvent.pointerEnter(control());
    act(() => vi.advanceTimersByTime(300));
    fireEvent.pointerLeave(control());
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it.each([
    ['an empty text', { text: '' }],
    ['an entry the table does not have', { entry: 'noSuchEntry' }],
  ])('shows no bubble for %s', (_, props) => {
    render(
      <Tooltip {...props}>
        <button type="button">Go</button>
      </Tooltip>,
    );
    fireEvent.pointerEnter(control());
    act(() => vi.advanceTimersByTime(2000));
    expect(screen.queryByRole('tooltip')).toBeNull();
  });
});
