import { describe, expect, it } from "vitest";
import { logExtensionStart } from "../../src/app/extensionStartLines";

describe("the deferred extension start-up's lines", () => {
  it("says what loaded and that the chain ended, or where it failed", async () => {
    const failure = new Error("manifest unreadable");
    const cases = [
      {
        name: "loaded",
        bootstrap: Promise.resolve({ registered: 3 }),
        lines: [
          ["step", "bundled and external extensions loaded"],
          ["step", "all deferred init done"],
        ],
      },
      {
        name: "failed",
        bootstrap: Promise.reject(failure),
        lines: [["terminalFailure", "Failed to load bundled extensions:", failure]],
      },
    ];
    for (const c of cases) {
      const written: unknown[][] = [];
      await logExtensionStart(c.bootstrap, {
        step: (...args: unknown[]) => void written.push(["step", ...args]),
        terminalFailure: (...args: unknown[]) => void written.push(["terminalFailure", ...args]),
      });
      expect(written, c.name).toEqual(c.lines);
    }
  });
});
