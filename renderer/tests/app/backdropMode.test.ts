import { describe, expect, it } from "vitest";
import { resolveBackdropMode } from "../../src/app/backdropMode";
import { windowBackgroundOpacity } from "../../src/app/appearance";
import type { WindowFlag } from "../../src/core/route";

describe("backdrop mode", () => {
  it("is the native answer for the material windows, a fallback with its line when the read fails", async () => {
    const cases: { flag: WindowFlag; answer: unknown; mode: string | null; line?: string }[] = [
      { flag: "main", answer: "solid", mode: "solid" },
      { flag: "translation", answer: "acrylic", mode: "acrylic" },
      { flag: "ocr", answer: "acrylic", mode: "acrylic" },
      {
        flag: "main",
        answer: new Error("not available"),
        mode: "acrylic",
        line: "[windows-backdrop] event=renderer-mode-resolve outcome=acrylic source=ipc-unavailable",
      },
      {
        flag: "ocr",
        answer: new Error("not available"),
        mode: "solid",
        line: "[windows-backdrop] event=renderer-mode-resolve outcome=solid source=ipc-unavailable",
      },
      { flag: "capsule", answer: "solid", mode: null },
      { flag: "toolbar", answer: "solid", mode: null },
    ];
    for (const c of cases) {
      const lines: string[] = [];
      let reads = 0;
      const mode = await resolveBackdropMode(c.flag, {
        read: async () => {
          reads += 1;
          if (c.answer instanceof Error) throw c.answer;
          return c.answer;
        },
        degraded: (line) => lines.push(line),
      });
      expect(mode, `${c.flag} ${String(c.answer)}`).toBe(c.mode);
      expect(lines).toEqual(c.line ? [c.line] : []);
      expect(reads).toBe(c.mode === null ? 0 : 1);
    }
  });

  it("lets the page background's opacity through only over acrylic, never in the capsule", () => {
    expect(windowBackgroundOpacity(0.6, { backdrop: "acrylic" })).toBe(0.6);
    expect(windowBackgroundOpacity(0.6, { backdrop: "solid" })).toBe(1);
    expect(windowBackgroundOpacity(0.6, { backdrop: null })).toBe(0.6);
    expect(windowBackgroundOpacity(0.6, { backdrop: null, skipWindowBackgroundOpacity: true })).toBe(1);
  });
});
