// The toolbar page's records and its pure parts: the generation it connects
// with, and where a drag of the handle moves the region.
export const toolbarSnapshotEvent = "region-translation:toolbar-snapshot";

export interface PhysicalRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Choice {
  value: string;
  label: string;
  enabled: boolean;
  hint?: string;
}

export type ChoiceName = "ocrService" | "ocrLanguage" | "translationProvider" | "targetLanguage";

export interface ToolbarSnapshot {
  sessionId: string;
  region: PhysicalRect;
  dpi: number;
  dragThreshold: { x: number; y: number };
  activity: string;
  showOriginal: boolean;
  statusLabel: string;
  // The chosen recognition and translation services, beside the two languages.
  ocrService?: string | null;
  translationProvider?: string | null;
  ocrLanguage: string | null;
  targetLanguage: string | null;
  options: {
    ocrServices: Choice[];
    ocrLanguages: Choice[];
    translationProviders: Choice[];
    targetLanguages: Choice[];
  };
  busy: Record<ChoiceName, boolean>;
  labels: Record<ChoiceName | "drag" | "pause" | "resume" | "reselect" | "close" | "settings", string>;
  failure: null | {
    control: ChoiceName;
    message: string;
    detailsText: string;
    action: "settings" | "retry" | "reselect";
  };
}

// Only a positive safe integer connects; anything else waits, unconnected.
export function parseToolbarGeneration(search: string): number | null {
  const text = new URLSearchParams(search).get("generation");
  if (text === null || !/^[0-9]+$/.test(text)) return null;
  const value = Number(text);
  return Number.isSafeInteger(value) && value > 0 ? value : null;
}

// The region moved by the pointer's screen distance times the scale, once
// the distance reached the threshold on either axis (or a move began).
export function dragRegion(
  region: PhysicalRect,
  screenDistance: { x: number; y: number },
  scale: number,
  threshold: { x: number; y: number },
  begun: boolean,
): PhysicalRect | null {
  const dx = screenDistance.x * scale;
  const dy = screenDistance.y * scale;
  if (!begun && Math.abs(dx) < Math.max(1, threshold.x) && Math.abs(dy) < Math.max(1, threshold.y)) return null;
  return { ...region, x: Math.round(region.x + dx), y: Math.round(region.y + dy) };
}
