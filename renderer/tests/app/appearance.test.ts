import { describe, expect, it } from "vitest";
import { appearanceOf } from "../../src/app/appearance";
import { contrastRatio, type Rgb } from "../support/contrast";
import type { ColorTheme, ThemeMode } from "../../src/core/settingsSchema";

describe("appearance", () => {
  interface Case {
    theme: ColorTheme;
    mode: ThemeMode;
    systemDark: boolean;
    opacity: number;
    scheme: "light" | "dark";
    accent: string;
    page: string;
  }
  const cases: Case[] = [
    {
      theme: "blue",
      mode: "system",
      systemDark: false,
      opacity: 1,
      scheme: "light",
      accent: "#2563eb",
      page: "rgb(248 250 252)",
    },
    {
      theme: "blue",
      mode: "system",
      systemDark: true,
      opacity: 1,
      scheme: "dark",
      accent: "#2563eb",
      page: "rgb(15 23 42)",
    },
    {
      theme: "teal",
      mode: "light",
      systemDark: true,
      opacity: 1,
      scheme: "light",
      accent: "#0d9488",
      page: "rgb(248 250 252)",
    },
    {
      theme: "rose",
      mode: "dark",
      systemDark: false,
      opacity: 0.8,
      scheme: "dark",
      accent: "#e11d48",
      page: "rgb(15 23 42 / 0.8)",
    },
    {
      theme: "violet",
      mode: "light",
      systemDark: false,
      opacity: 0.6,
      scheme: "light",
      accent: "#7c3aed",
      page: "rgb(248 250 252 / 0.6)",
    },
  ];
  it.each(cases)(
    "$theme $mode (system dark $systemDark, opacity $opacity)",
    ({ theme, mode, systemDark, opacity, scheme, accent, page }) => {
      const appearance = appearanceOf(theme, mode, systemDark, opacity);
      expect(appearance.scheme).toBe(scheme);
      expect(appearance.variables["--color-accent"]).toBe(accent);
      expect(appearance.variables["--color-page"]).toBe(page);
      // The title bar follows the chosen scheme, not only the system's.
      expect(appearance.variables["--bootstrap-chrome-bg"]).toBe(scheme === "dark" ? "#111827e6" : "#f8fafce0");
      expect(appearance.variables["--bootstrap-chrome-fg"]).toBe(scheme === "dark" ? "#f8fafcc2" : "#0f172ab8");
    },
  );
});

// A colour given as "#rrggbb" or "rgb(r g b)" as its channels.
const channels = (colour: string): Rgb =>
  (colour.startsWith("#")
    ? [1, 3, 5].map((at) => Number.parseInt(colour.slice(at, at + 2), 16))
    : colour
        .replace(/[^\d ]/g, "")
        .trim()
        .split(/ +/)
        .map(Number)) as unknown as Rgb;
const contrast = (first: string, second: string) => contrastRatio(channels(first), channels(second));

describe("failures' words", () => {
  it.each(["light", "dark"] as const)("read on the %s theme's cards and page", (mode) => {
    const { variables } = appearanceOf("blue", mode, false, 1);
    const bad = variables["--color-bad"];
    expect(bad, "the theme sets its own red").toMatch(/^#[0-9a-f]{6}$/);
    expect(contrast(bad!, variables["--color-card"]!)).toBeGreaterThanOrEqual(4.5);
    expect(contrast(bad!, variables["--color-page"]!)).toBeGreaterThanOrEqual(4.5);
  });
});
