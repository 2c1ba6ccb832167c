// The extension runtime's records reach the log at their own kind, the event
// or line as the text and the fields as a record beside it.
import { describe, expect, it } from "vitest";
import { writeHostLog, writeRuntimeEvent, writeStep } from "../../src/app/extensionLogLines";
import { createLogFacade, type SemanticKind } from "../../src/core/logFacade";

function recorder() {
  const written: Array<{ kind: SemanticKind; args: unknown[] }> = [];
  const lines = createLogFacade((_level, _console, kind, args) => void written.push({ kind, args }));
  return { lines, written };
}

describe("the extension runtime's log records", () => {
  it("write each host record at its kind with its fields apart", () => {
    const { lines, written } = recorder();
    const fields = { stage: "worker-heartbeat", instanceId: "i-1" };
    writeHostLog(lines, { kind: "unavailable", event: "extension.runtime.unavailable", fields });
    writeHostLog(lines, { kind: "recovered", event: "extension.runtime.recovered", fields });
    writeHostLog(lines, { kind: "lifecycle", message: "[sandbox] worker started" });
    writeHostLog(lines, { kind: "hot-path", message: "[sandbox] i-1 VM: wasm=1ms" });
    expect(written).toEqual([
      { kind: "unavailable", args: ["extension.runtime.unavailable", fields] },
      { kind: "recovered", args: ["extension.runtime.recovered", fields] },
      { kind: "lifecycle", args: ["[sandbox] worker started"] },
      { kind: "hot-path", args: ["[sandbox] i-1 VM: wasm=1ms"] },
    ]);
  });

  it("write the registration's events at the kind of their suffix, failed as a terminal failure", () => {
    const { lines, written } = recorder();
    const cases: Array<[string, SemanticKind]> = [
      ["extension.runtime.failed", "terminal-failure"],
      ["extension.runtime.unavailable", "unavailable"],
      ["extension.runtime.safety-rejected", "safety-rejected"],
      ["extension.runtime.expected-skip", "expected-skip"],
      ["extension.runtime.step", "step"],
    ];
    for (const [event] of cases) writeRuntimeEvent(lines, event, { stage: "bundled-discovery" });
    expect(written).toEqual(cases.map(([event, kind]) => ({ kind, args: [event, { stage: "bundled-discovery" }] })));
  });

  it("write the start-up summary as its tag with the counts as fields", () => {
    const { lines, written } = recorder();
    const summary = { outcome: "completed", registeredExtensionCount: 2, failureCount: 0, avgVmsPerWorker: "-" };
    writeStep(lines, "[extensions.bootstrap.completed]", summary);
    writeStep(lines, "[extensions] plain line");
    expect(written).toEqual([
      { kind: "step", args: ["[extensions.bootstrap.completed]", summary] },
      { kind: "step", args: ["[extensions] plain line"] },
    ]);
  });
});
