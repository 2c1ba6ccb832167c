import { describe, expect, it, vi } from "vitest";
import { warmEngine } from "../../../src/extensions/sandbox/engineWarmup";
import { loadQuickJsEngine } from "../../../src/extensions/sandbox/engine";
import type { WorkerInMessage, WorkerOutMessage } from "../../../src/extensions/sandbox/protocol";
import { quiet_warmup_ms } from "../../../src/extensions/sandbox/quietWarmup";
import { startSandboxWorker } from "../../../src/extensions/sandbox/sandboxWorker";
import { createWorkerState } from "../../../src/extensions/sandbox/workerState";

describe("the engine's warm-up call in a throwaway VM", () => {
  it("streams its call to its end and leaves nothing behind: no message, no VM, no request", async () => {
    const posted: WorkerOutMessage[] = [];
    const state = createWorkerState(
      { post: (message) => posted.push(message), onMessage: () => {} },
      { loadEngine: loadQuickJsEngine },
    );
    const fetched = vi.spyOn(globalThis, "fetch");
    try {
      expect(await warmEngine(state).done).toBe(true);
      expect(fetched).not.toHaveBeenCalled();
    } finally {
      fetched.mockRestore();
    }
    expect(posted).toEqual([]);
    expect(state.vms.size).toBe(0);
  });

  it("a worker runs it once it is quiet, beside its own VM, which answers as before", async () => {
    const posted: WorkerOutMessage[] = [];
    let deliver: ((message: WorkerInMessage) => void) | undefined;
    let loads = 0;
    const worker = startSandboxWorker(
      { post: (message) => posted.push(message), onMessage: (handler) => (deliver = handler) },
      { loadEngine: () => ((loads += 1), loadQuickJsEngine()) },
    );
    try {
      deliver!({
        messageType: "create-vm",
        extensionId: "extension:test/a",
        source: `defineExtension({ id: "a" }, { stages: { process: { run: (text) => text.toUpperCase() } } });`,
        config: {},
        host: { locale: "en", platform: "windows", version: "1" },
        translations: {},
        permissions: [],
        rpcSecret: "secret",
        persistent: false,
      });
      await vi.waitFor(() => expect(posted.map((message) => message.messageType)).toContain("ready"));
      expect(loads).toBe(1);
      // The warm-up's engine is the second one loaded.
      await vi.waitFor(() => expect(loads).toBe(2), { timeout: quiet_warmup_ms * 20 });
      deliver!({ messageType: "get-all-memory", id: "m1" } as WorkerInMessage);
      await vi.waitFor(() => expect(posted.map((message) => message.messageType)).toContain("all-memory-report"));
      deliver!({
        messageType: "call",
        extensionId: "extension:test/a",
        id: "c1",
        method: "run",
        params: { stageType: "process", text: "still here" },
      });
      await vi.waitFor(() => expect(posted.map((message) => message.messageType)).toContain("call-result"));
      // Let the warm-up end, then ask which VMs the worker holds: its own alone.
      await new Promise((resolve) => setTimeout(resolve, 200));
      deliver!({ messageType: "get-all-memory", id: "m2" } as WorkerInMessage);
      await vi.waitFor(() =>
        expect(posted.some((message) => message.messageType === "all-memory-report" && message.id === "m2")).toBe(true),
      );
      const report = posted.find(
        (message) => message.messageType === "all-memory-report" && message.id === "m2",
      ) as Extract<WorkerOutMessage, { messageType: "all-memory-report" }>;
      expect(report.reports.map((entry) => entry.extensionId)).toEqual(["extension:test/a"]);
      const result = posted.find((message) => message.messageType === "call-result") as Extract<
        WorkerOutMessage,
        { messageType: "call-result" }
      >;
      expect(result.result).toBe("STILL HERE");
      // Nothing of the warm-up's own reached the port.
      expect(
        posted.filter(
          (message) => message.extensionId !== "extension:test/a" && message.messageType !== "all-memory-report",
        ),
      ).toEqual([]);
    } finally {
      worker.shutdown();
    }
  });
});
