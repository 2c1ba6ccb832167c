import { describe, expect, it } from "vitest";
import { logExtensionStart } from "../../src/app/extensionStartLines";

describe("the deferred extension start-up's lines", () => {
  it("says what loaded and that the chain ended, or where it failed", async () => {
    const failure = new Error("manifest unreadable");
    const noOcr = new Error("native_ocr_supported_languages failed");
    const cases = [
      {
        name: "loaded",
        bootstrap: Promise.resolve({ registered: 3 }),
        ocr: async () => [],
        lines: [
          ["step", "bundled and external extensions loaded"],
          ["step", "OCR registry initialized"],
          ["step", "all deferred init done"],
        ],
      },
      {
        name: "failed",
        bootstrap: Promise.reject(failure),
        ocr: async () => [],
        lines: [["terminalFailure", "Failed to load bundled extensions:", failure]],
      },
      {
        name: "OCR registry failed",
        bootstrap: Promise.resolve({ registered: 3 }),
        ocr: async () => Promise.reject(noOcr),
        lines: [
          ["step", "bundled and external extensions loaded"],
          ["terminalFailure", "Failed to load bundled extensions:", noOcr],
        ],
      },
    ];
    for (const c of cases) {
      const written: unknown[][] = [];
      await logExtensionStart(
        c.bootstrap,
        {
          step: (...args: unknown[]) => void written.push(["step", ...args]),
          terminalFailure: (...args: unknown[]) => void written.push(["terminalFailure", ...args]),
        },
        c.ocr,
      );
      expect(written, c.name).toEqual(c.lines);
    }
  });
});
