import { afterEach, describe, expect, it, vi } from "vitest";
import { log } from "../../src/core/log";
import { historyLog, type HistoryLogKind } from "../../src/history/historyLog";

describe("the history's log lines", () => {
  afterEach(() => vi.restoreAllMocks());

  it("are written as their event at its level, with the stage and counts only", () => {
    const cases: Array<[HistoryLogKind, "degraded" | "expectedSkip" | "terminalFailure" | "recovered" | "step"]> = [
      ["degraded", "degraded"],
      ["expected-skip", "expectedSkip"],
      ["failed", "terminalFailure"],
      ["recovered", "recovered"],
      ["step", "step"],
    ];
    for (const [kind, level] of cases) {
      const written = vi.spyOn(log, level).mockImplementation(() => {});
      historyLog(kind, "list-load", { affectedCount: 2.7, attempts: -1, cause: new Error("locked") });
      expect(written.mock.calls, kind).toEqual([
        [`[history.runtime.${kind}]`, { stage: "list-load", affectedCount: 2, attempts: 0 }],
      ]);
      written.mockRestore();
    }
  });
});
