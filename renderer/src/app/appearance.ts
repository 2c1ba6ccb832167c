// The window's colours from the appearance settings: the accent of the colour
// theme, a light or dark palette (the system's choice under "system") and the
// page background's opacity. They are the theme tokens every class reads.
import { readSetting, type ColorTheme, type ThemeMode } from "../core/settingsSchema";
import { settingsStore } from "../core/stores";
import type { BackdropMode } from "./backdropMode";

export interface AppearanceOptions {
  // The window's backdrop; null where the page has no native material.
  readonly backdrop: BackdropMode | null;
  // The capsule draws its own card: its page background stays opaque.
  readonly skipWindowBackgroundOpacity?: boolean;
}

// The page background's opacity: the setting's over acrylic, where the
// material shows through it; opaque over a solid backdrop, which has nothing
// behind the page but the bare window.
export function windowBackgroundOpacity(setting: number, options: AppearanceOptions): number {
  if (options.skipWindowBackgroundOpacity || options.backdrop === "solid") return 1;
  return setting;
}

const accents: Readonly<Record<ColorTheme, string>> = {
  blue: "#2563eb",
  violet: "#7c3aed",
  teal: "#0d9488",
  rose: "#e11d48",
  amber: "#d97706",
};

interface Palette {
  readonly ink: string;
  readonly muted: string;
  readonly line: string;
  readonly card: string;
  // Failures' words: the light theme's red is too dark to read on the dark one's cards.
  readonly bad: string;
  // The page as red, green, blue: its opacity is the setting's.
  readonly page: readonly [number, number, number];
  // The window's frame and title bar, drawn by the page shell before the
  // application mounts (from the system's scheme) and from then on here.
  readonly chromeBg: string;
  readonly chromeFg: string;
}

const palettes: Readonly<Record<"light" | "dark", Palette>> = {
  light: {
    ink: "#0f172a",
    muted: "#64748b",
    line: "#e2e8f0",
    card: "#ffffff",
    bad: "#dc2626",
    page: [248, 250, 252],
    chromeBg: "#f8fafce0",
    chromeFg: "#0f172ab8",
  },
  dark: {
    ink: "#e2e8f0",
    muted: "#94a3b8",
    line: "#334155",
    card: "#1e293b",
    bad: "#f87171",
    page: [15, 23, 42],
    chromeBg: "#111827e6",
    chromeFg: "#f8fafcc2",
  },
};

export interface Appearance {
  readonly scheme: "light" | "dark";
  readonly variables: Readonly<Record<string, string>>;
}

export function appearanceOf(
  theme: ColorTheme,
  mode: ThemeMode,
  systemPrefersDark: boolean,
  opacity: number,
): Appearance {
  const scheme = mode === "system" ? (systemPrefersDark ? "dark" : "light") : mode;
  const palette = palettes[scheme];
  const [red, green, blue] = palette.page;
  return {
    scheme,
    variables: {
      "--color-accent": accents[theme],
      "--color-ink": palette.ink,
      "--color-muted": palette.muted,
      "--color-line": palette.line,
      "--color-card": palette.card,
      "--color-bad": palette.bad,
      "--bootstrap-chrome-bg": palette.chromeBg,
      "--bootstrap-chrome-fg": palette.chromeFg,
      "--color-page": opacity >= 1 ? `rgb(${red} ${green} ${blue})` : `rgb(${red} ${green} ${blue} / ${opacity})`,
    },
  };
}

const appearanceKeys = ["app.colorTheme", "app.themeMode", "app.windowBackgroundOpacity"] as const;

function apply(systemDark: MediaQueryList | null, options: AppearanceOptions): void {
  const appearance = appearanceOf(
    readSetting("app.colorTheme"),
    readSetting("app.themeMode"),
    systemDark?.matches ?? false,
    windowBackgroundOpacity(readSetting("app.windowBackgroundOpacity"), options),
  );
  const root = document.documentElement;
  root.dataset.theme = appearance.scheme;
  root.style.colorScheme = appearance.scheme;
  for (const [name, value] of Object.entries(appearance.variables)) root.style.setProperty(name, value);
}

// Applies the settings now and on each change of them or of the system's scheme.
export function installAppearance(options: AppearanceOptions): () => void {
  const systemDark = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : null;
  const update = () => apply(systemDark, options);
  update();
  const stops = appearanceKeys.map((key) => settingsStore.subscribe(key, update));
  systemDark?.addEventListener("change", update);
  return () => {
    for (const stop of stops) stop();
    systemDark?.removeEventListener("change", update);
  };
}
