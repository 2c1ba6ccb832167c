import { describe, expect, it, vi } from "vitest";
import { engine_warmup_quiet_ms, warmEngine } from "../../../src/extensions/sandbox/engineWarmup";
import { loadQuickJsEngine } from "../../../src/extensions/sandbox/engine";
import type { WorkerInMessage, WorkerOutMessage } from "../../../src/extensions/sandbox/protocol";
import { startSandboxWorker } from "../../../src/extensions/sandbox/sandboxWorker";
import { createWorkerState } from "../../../src/extensions/sandbox/workerState";
import { manualTimers } from "./manualTimers";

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

  it("a worker runs it at its first pause, beside its own VM, which answers as before", async () => {
    const { timers, advance } = manualTimers();
    const posted: WorkerOutMessage[] = [];
    let deliver: ((message: WorkerInMessage) => void) | undefined;
    let loads = 0;
    const fetched = vi.spyOn(globalThis, "fetch");
    const worker = startSandboxWorker(
      { post: (message) => posted.push(message), onMessage: (handler) => (deliver = handler) },
      { loadEngine: () => ((loads += 1), loadQuickJsEngine()), timers },
    );
    const types = () => posted.map((message) => message.messageType);
    // Runs the timers due now until the worker's work in hand has settled.
    const settle = async () => {
      for (let i = 0; i < 200; i += 1) {
        advance(0);
        await new Promise((resolve) => setImmediate(resolve));
      }
    };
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
      await vi.waitFor(() => expect(types()).toContain("ready"));
      advance(engine_warmup_quiet_ms - 1);
      await settle();
      expect(loads, "no warm-up before the pause").toBe(1);
      advance(1);
      await settle();
      expect(loads, "the warm-up's engine").toBe(2);
      deliver!({
        messageType: "call",
        extensionId: "extension:test/a",
        id: "c1",
        method: "run",
        params: { stageType: "process", text: "still here" },
      });
      deliver!({ messageType: "get-all-memory", id: "m1" } as WorkerInMessage);
      await settle();
      const result = posted.find((message) => message.messageType === "call-result") as Extract<
        WorkerOutMessage,
        { messageType: "call-result" }
      >;
      expect(result.result).toBe("STILL HERE");
      const report = posted.find((message) => message.messageType === "all-memory-report") as Extract<
        WorkerOutMessage,
        { messageType: "all-memory-report" }
      >;
      expect(report.reports.map((entry) => entry.extensionId)).toEqual(["extension:test/a"]);
      // Of the warm-up nothing reached the port, and nothing went out of the worker.
      expect(types()).toEqual(["ready", "call-timing-milestone", "call-result", "all-memory-report"]);
      expect(fetched).not.toHaveBeenCalled();
      advance(engine_warmup_quiet_ms * 10);
      await settle();
      expect(loads, "once only").toBe(2);
    } finally {
      worker.shutdown();
      fetched.mockRestore();
    }
  });
});
