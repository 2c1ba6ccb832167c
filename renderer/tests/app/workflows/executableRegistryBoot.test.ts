// The main window's executables made after its first mount: a failure is
// reported once under its event and reason, and the start goes on.
import { describe, expect, it } from "vitest";
import type { ErrorContext } from "../../../src/core/errors";
import { initializeExecutableRegistry } from "../../../src/app/workflows/executableRegistryBoot";

describe("the executable registry after the first mount", () => {
  it("reports a failed preparation of the workflow catalogue once, and a made one not at all", async () => {
    const cases = [
      { initialize: () => ({ ready: true }), made: true, reports: [] },
      { initialize: async () => undefined, made: true, reports: [] },
      {
        initialize: () => {
          throw new Error("user steps missing");
        },
        made: false,
        reports: [["user steps missing", "[init-executable-registry.failed]", "workflow_catalog_preparation_failed"]],
      },
      {
        initialize: () => Promise.reject(new Error("catalogue unreadable")),
        made: false,
        reports: [["catalogue unreadable", "[init-executable-registry.failed]", "workflow_catalog_preparation_failed"]],
      },
    ];
    for (const c of cases) {
      const reports: string[][] = [];
      const report = (error: unknown, context: ErrorContext) =>
        void reports.push([(error as Error).message, context.event, context.reason ?? ""]);
      expect(await initializeExecutableRegistry(c.initialize, report)).toBe(c.made);
      expect(reports).toEqual(c.reports);
    }
  });
});
