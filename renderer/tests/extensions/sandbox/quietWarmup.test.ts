import { describe, expect, it, vi } from "vitest";
import type { WorkerInMessage, WorkerOutMessage } from "../../../src/extensions/sandbox/protocol";
import { quiet_warmup_ms, warmWhenQuiet } from "../../../src/extensions/sandbox/quietWarmup";
import { startSandboxWorker } from "../../../src/extensions/sandbox/sandboxWorker";
import { manualTimers } from "./manualTimers";

describe("the work a first call would pay, done once the worker is quiet", () => {
  it("runs once, only after the quiet time has passed since the last message", () => {
    const cases: Array<{ name: string; steps: Array<"message" | number>; runs: number }> = [
      { name: "no message yet", steps: [quiet_warmup_ms * 4], runs: 0 },
      { name: "quiet after one message", steps: ["message", quiet_warmup_ms], runs: 1 },
      { name: "not quiet yet", steps: ["message", quiet_warmup_ms - 1], runs: 0 },
      {
        name: "messages keep coming",
        steps: ["message", quiet_warmup_ms - 1, "message", quiet_warmup_ms - 1, "message", quiet_warmup_ms - 1],
        runs: 0,
      },
      {
        name: "later messages after it ran",
        steps: ["message", quiet_warmup_ms, "message", quiet_warmup_ms, "message", quiet_warmup_ms * 2],
        runs: 1,
      },
    ];
    for (const { name, steps, runs } of cases) {
      const { timers, advance } = manualTimers();
      let ran = 0;
      const warmup = warmWhenQuiet(timers, () => (ran += 1));
      for (const step of steps) step === "message" ? warmup.activity() : advance(step);
      expect(ran, name).toBe(runs);
    }
  });

  it("does not run after a stop, and a failing warm-up fails nothing", () => {
    const { timers, advance } = manualTimers();
    let ran = 0;
    const stopped = warmWhenQuiet(timers, () => (ran += 1));
    stopped.activity();
    stopped.stop();
    advance(quiet_warmup_ms * 2);
    expect(ran).toBe(0);
    const failing = warmWhenQuiet(timers, () => {
      throw new Error("no language data");
    });
    failing.activity();
    expect(() => advance(quiet_warmup_ms)).not.toThrow();
  });

  it("a sandbox worker sets up the prompts' language names once it is quiet, not while messages come", () => {
    const { timers, advance } = manualTimers();
    let deliver: ((message: WorkerInMessage) => void) | undefined;
    const posted: WorkerOutMessage[] = [];
    const built = vi.spyOn(Intl, "DisplayNames");
    try {
      const worker = startSandboxWorker(
        { post: (message) => posted.push(message), onMessage: (handler) => (deliver = handler) },
        { loadEngine: () => Promise.reject(new Error("no engine in this test")), timers },
      );
      deliver!({ messageType: "destroy-vm", extensionId: "extension:test/a" } as WorkerInMessage);
      advance(quiet_warmup_ms - 1);
      expect(built).not.toHaveBeenCalled();
      advance(1);
      expect(built).toHaveBeenCalledTimes(1);
      deliver!({ messageType: "destroy-vm", extensionId: "extension:test/a" } as WorkerInMessage);
      advance(quiet_warmup_ms * 2);
      expect(built).toHaveBeenCalledTimes(1);
      worker.shutdown();
    } finally {
      built.mockRestore();
    }
  });
});
