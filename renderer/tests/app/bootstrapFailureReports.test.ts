import { afterEach, describe, expect, it, vi } from "vitest";
import { capsuleBootstrapFailure } from "../../src/app/capsuleBootstrapFailure";
import { reportError } from "../../src/core/errors";
import { log } from "../../src/core/log";
import { reportTargetWindowBootstrapFailure } from "../../src/history/targetWindowBus";

describe("the start-up failures a window reports", () => {
  afterEach(() => vi.restoreAllMocks());

  it("logs each once at terminal-failure under its event, with its record", () => {
    const cases = [
      {
        name: "a target window's bus",
        report: (error: unknown) => reportTargetWindowBootstrapFailure(error),
        line: "[app.renderer.failed]",
        fields: {
          event: "[app.renderer.failed]",
          operation: "renderer-bootstrap",
          owner: "target-window-bootstrap",
          reason: "initialization_failed",
          stage: "command-bus",
        },
      },
      {
        name: "the capsule's stores",
        report: (error: unknown) => reportError(error, capsuleBootstrapFailure),
        line: "[capsule.bootstrap.failed]",
        fields: {
          event: "[capsule.bootstrap.failed]",
          operation: "critical-storage-initialization",
          owner: "capsule-bootstrap",
          reason: "critical-storage-unavailable",
          stage: "initialize",
          surface: "capsule",
        },
      },
    ];
    for (const c of cases) {
      const failures = vi.spyOn(log, "terminalFailure").mockImplementation(() => {});
      c.report(new Error("store closed"));
      expect(failures, c.name).toHaveBeenCalledTimes(1);
      const [line, fields] = failures.mock.calls[0]!;
      expect(line, c.name).toBe(c.line);
      expect(fields, c.name).toEqual({ ...c.fields, diagnosticId: expect.any(String), message: "store closed" });
      failures.mockRestore();
    }
  });
});
