// The toolbar page's records and its pure parts: the generation it connects
// with, and where a drag of the handle moves the region.
export const toolbarSnapshotEvent = "region-translation:toolbar-snapshot";
// The toolbar window lost the foreground it took for an open list: a press
// elsewhere on the screen, which closes the list.
export const toolbarFocusLostEvent = "region-translation:toolbar-focus-lost";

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
  link?: { label: string; url: string };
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
  labels: Record<ChoiceName | "drag" | "pause" | "resume" | "reselect" | "close" | "settings", string> & {
    original?: string;
    translation?: string;
  };
  // The main window's colour scheme and palette, as CSS variables.
  appearance?: { scheme: "light" | "dark"; variables: Readonly<Record<string, string>> };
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

// The option a list starts from: the chosen one, else the first that can be chosen.
export function initialActiveOption(options: Choice[], value: string | null): number {
  const chosen = options.findIndex((option) => option.value === value && option.enabled);
  return chosen >= 0 ? chosen : options.findIndex((option) => option.enabled);
}

// Where a key moves the active option of an open list, past options that
// cannot be chosen and without wrapping; null for a key that moves nothing.
export function movedActiveOption(options: Choice[], active: number, key: string): number | null {
  const enabled = options.flatMap((option, index) => (option.enabled ? [index] : []));
  const stay = active < 0 ? (enabled[0] ?? active) : active;
  switch (key) {
    case "ArrowDown":
      return enabled.find((index) => index > active) ?? stay;
    case "ArrowUp":
      return [...enabled].reverse().find((index) => index < active) ?? stay;
    case "Home":
      return enabled[0] ?? stay;
    case "End":
      return enabled[enabled.length - 1] ?? stay;
    default:
      return null;
  }
}
