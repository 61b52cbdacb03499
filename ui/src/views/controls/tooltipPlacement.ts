// Where a tooltip bubble goes: beside its control on the preferred side, 6 px away and centred along it; on the
// opposite side when the preferred one would leave the window; finally pushed inside the window with 6 px to spare.

export type TooltipSide = 'top' | 'bottom' | 'left' | 'right';

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

export const TOOLTIP_GAP_PX = 6;
export const TOOLTIP_MARGIN_PX = 6;
export const TOOLTIP_MAX_WIDTH_PX = 280;
export const TOOLTIP_DELAY_MS = 550;

const opposite: Record<TooltipSide, TooltipSide> = { top: 'bottom', bottom: 'top', left: 'right', right: 'left' };

function positionOn(side: TooltipSide, anchor: Rect, bubble: Size): { left: number; top: number } {
  const centreX = anchor.left + anchor.width / 2 - bubble.width / 2;
  const centreY = anchor.top + anchor.height / 2 - bubble.height / 2;
  switch (side) {
    case 'top':
      return { left: centreX, top: anchor.top - TOOLTIP_GAP_PX - bubble.height };
    case 'bottom':
      return { left: centreX, top: anchor.top + anchor.height + TOOLTIP_GAP_PX };
    case 'left':
      return { left: anchor.left - TOOLTIP_GAP_PX - bubble.width, top: centreY };
    case 'right':
      return { left: anchor.left + anchor.width + TOOLTIP_GAP_PX, top: centreY };
  }
}

function leavesOnItsSide(side: TooltipSide, position: { left: number; top: number }, bubble: Size, viewport: Size): boolean {
  switch (side) {
    case 'top':
      return position.top < TOOLTIP_MARGIN_PX;
    case 'bottom':
      return position.top + bubble.height > viewport.height - TOOLTIP_MARGIN_PX;
    case 'left':
      return position.left < TOOLTIP_MARGIN_PX;
    case 'right':
      return position.left + bubble.width > viewport.width - TOOLTIP_MARGIN_PX;
  }
}

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, high));

/** The bubble's top-left corner in window coordinates, and the side it ended on. */
export function placeTooltip(
  anchor: Rect,
  bubble: Size,
  viewport: Size,
  preferred: TooltipSide = 'top',
): { left: number; top: number; side: TooltipSide } {
  let side = preferred;
  let position = positionOn(side, anchor, bubble);
  if (leavesOnItsSide(side, position, bubble, viewport)) {
    side = opposite[preferred];
    position = positionOn(side, anchor, bubble);
  }
  return {
    left: clamp(position.left, TOOLTIP_MARGIN_PX, Math.max(TOOLTIP_MARGIN_PX, viewport.width - TOOLTIP_MARGIN_PX - bubble.width)),
    top: clamp(position.top, TOOLTIP_MARGIN_PX, Math.max(TOOLTIP_MARGIN_PX, viewport.height - TOOLTIP_MARGIN_PX - bubble.height)),
    side,
  };
}
