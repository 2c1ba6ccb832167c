// Where a light-window surface goes next to an anchor point, in logical
// pixels: beside, above or below the pointer with room for it, never past the
// bounds' edges.
export type SurfacePosition = "right" | "left" | "above" | "below" | "fixed-bottom";

export interface Box {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

export const edgePaddingPx = 8;
export const fixedBottomInsetPx = 32;
export const surfaceGapPx = 4;
export const pointerClearancePx = 10;
const clearancePx = pointerClearancePx + surfaceGapPx;

// A capsule whose content was not measured yet.
export const defaultCapsuleSize = { width: 200, height: 42 } as const;

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), Math.max(low, high));

export function placeSurface(
  anchor: { x: number; y: number },
  size: { width: number; height: number },
  bounds: Box,
  position: SurfacePosition = "below",
  offset: { x: number; y: number } = { x: 0, y: 0 },
): { x: number; y: number } {
  const right = bounds.x + bounds.width;
  const bottom = bounds.y + bounds.height;
  if (position === "fixed-bottom") {
    return { x: bounds.x + (bounds.width - size.width) / 2, y: bottom - fixedBottomInsetPx - size.height };
  }
  let x = anchor.x - size.width / 2;
  let y = anchor.y - size.height / 2;
  if (position === "right") {
    x = anchor.x + clearancePx;
    if (x + size.width > right - edgePaddingPx) x = anchor.x - clearancePx - size.width;
  } else if (position === "left") {
    x = anchor.x - clearancePx - size.width;
    if (x < bounds.x + edgePaddingPx) x = anchor.x + clearancePx;
  } else if (position === "above") {
    y = anchor.y - clearancePx - size.height;
    if (y < bounds.y + edgePaddingPx) y = anchor.y + clearancePx;
  } else {
    const roomBelow = bottom - anchor.y;
    y = roomBelow >= size.height + clearancePx ? anchor.y + clearancePx : anchor.y - clearancePx - size.height;
  }
  x += offset.x;
  y += offset.y;
  return {
    x: clamp(x, bounds.x + edgePaddingPx, right - edgePaddingPx - size.width),
    y: clamp(y, bounds.y + edgePaddingPx, bottom - edgePaddingPx - size.height),
  };
}
