import { describe, expect, it } from "vitest";
import {
  RunModeController,
  nativeActivationMissing,
  runModeViewModel,
} from "../../src/shared/runMode/runModeController";
import { parseBeginResult, parseRunModeSnapshot } from "../../src/shared/runMode/runModeRecords";

const snapshot = (over: Record<string, unknown> = {}) => ({
  activationPhase: "active",
  channel: "direct",
  currentMode: "ordinary",
  preferredMode: "ordinary",
  recoveryFailure: null,
  transitionChild: false,
  transitionPreferenceMode: null,
  transitionInProgress: false,
  ...over,
});

interface Script {
  snapshots: unknown[];
  begin?: unknown;
  commit?: unknown;
  save?: unknown;
}

function controllerWith(script: Script) {
  const calls: string[] = [];
  const lines: string[] = [];
  let onEvent: (payload: unknown) => void = () => {};
  const controller = new RunModeController({
    snapshot: async () => {
      calls.push("snapshot");
      const next = script.snapshots.length > 1 ? script.snapshots.shift() : script.snapshots[0];
      return next;
    },
    savePreference: async (target) => {
      calls.push(`save:${target}`);
      return script.save;
    },
    begin: async (target) => {
      calls.push(`begin:${target}`);
      return script.begin;
    },
    commit: async (id) => {
      calls.push(`commit:${id}`);
      return script.commit;
    },
    listenStateChanged: async (handler) => {
      onEvent = handler;
    },
    log: (_kind, line) => lines.push(line),
  });
  return { controller, calls, lines, event: (payload: unknown) => onEvent(payload) };
}

describe("run-mode records", () => {
  it("refuses a snapshot or result with a value outside its vocabulary", () => {
    const cases: Array<[unknown, string]> = [
      [snapshot({ channel: "store" }), "Invalid Windows run-mode snapshot"],
      [snapshot({ currentMode: "Ordinary" }), "Invalid current Windows run mode"],
      [snapshot({ preferredMode: null }), "Invalid preferred Windows run mode"],
      [snapshot({ recoveryFailure: "nope" }), "Invalid Windows run-mode recovery failure"],
      [snapshot({ transitionPreferenceMode: 1 }), "Invalid Windows transition preference mode"],
    ];
    for (const [value, error] of cases) expect(() => parseRunModeSnapshot(value)).toThrow(error);
    expect(() => parseBeginResult([])).toThrow("Invalid Windows run-mode begin result");
    expect(() => parseBeginResult({ status: "ready", target: "administrator", failure: "odd" })).toThrow(
      "Invalid Windows run-mode begin result fields",
    );
  });
});

describe("RunModeController", () => {
  it("fails the boot step when the native side has not activated", async () => {
    for (const over of [{ activationPhase: "preactivation" }, { transitionChild: true }]) {
      const { controller } = controllerWith({ snapshots: [snapshot(over)] });
      await expect(controller.activateAtStartup()).rejects.toThrow(nativeActivationMissing);
      expect(controller.current().phase).toBe("failed");
    }
    const { controller } = controllerWith({ snapshots: [snapshot()] });
    await controller.activateAtStartup();
    expect(controller.current().phase).toBe("ready");
  });

  it("saves the preference when the chosen mode is already current", async () => {
    const saved = snapshot({ preferredMode: "ordinary" });
    const { controller, calls } = controllerWith({
      snapshots: [snapshot({ preferredMode: "administrator" })],
      save: { saved: true, failure: null, snapshot: saved },
    });
    await controller.refresh();
    expect(runModeViewModel(controller.current(), "ordinary").primaryAction).toBe("save_preference");
    expect(await controller.changeMode("ordinary")).toBe(true);
    expect(calls).toEqual(["snapshot", "save:ordinary"]);
    expect(controller.current().phase).toBe("ready");
    expect(runModeViewModel(controller.current(), "ordinary").primaryAction).toBeNull();
  });

  it("begins and commits a transition to the other mode", async () => {
    const { controller, calls } = controllerWith({
      snapshots: [snapshot()],
      begin: { status: "ready", target: "administrator", transitionId: "t-1", failure: null },
      commit: { committed: true, target: "administrator", failure: null },
    });
    await controller.refresh();
    expect(runModeViewModel(controller.current(), "administrator").primaryAction).toBe("apply_restart");
    expect(await controller.changeMode("administrator")).toBe(true);
    expect(calls).toEqual(["snapshot", "begin:administrator", "commit:t-1"]);
  });

  it("ends a refused begin in the phase its status and the fresh snapshot give", async () => {
    const cases = [
      { begin: { status: "failed", target: "administrator", failure: "busy" }, reason: "busy", phase: "failed" },
      {
        begin: { status: "unknown", target: "administrator", failure: "ready_timeout" },
        reason: "ready_timeout",
        phase: "unknown",
      },
      {
        begin: { status: "failed", target: "administrator", failure: "administrator_confirmation_cancelled" },
        reason: "administrator_confirmation_cancelled",
        phase: "failed",
      },
    ];
    for (const c of cases) {
      const { controller, calls, lines } = controllerWith({ snapshots: [snapshot()], begin: c.begin });
      await controller.refresh();
      await controller.changeMode("administrator");
      expect(controller.current().failure).toEqual({ kind: "known", reason: c.reason });
      expect(controller.current().phase).toBe(c.phase);
      expect(calls).not.toContain("commit:undefined");
      expect(lines.at(-1)).toContain(`reason=${c.reason}`);
    }
  });

  it("does not act on another channel, while busy or without a current mode", async () => {
    for (const over of [
      { channel: "msstore" },
      { transitionInProgress: true },
      { currentMode: null, channel: "steam" },
    ]) {
      const { controller, calls } = controllerWith({ snapshots: [snapshot(over)] });
      await controller.refresh();
      expect(await controller.changeMode("administrator")).toBe(false);
      expect(calls).toEqual(["snapshot"]);
    }
  });

  it("takes a state event's snapshot and refuses one with an unknown failure", async () => {
    const { controller, event } = controllerWith({ snapshots: [snapshot()] });
    await controller.refresh();
    event(snapshot({ recoveryFailure: "ready_timeout" }));
    expect(controller.current().failure).toEqual({ kind: "known", reason: "ready_timeout" });
    event(snapshot({ recoveryFailure: "mystery" }));
    expect(controller.current().failure?.kind).toBe("unexpected");
  });
});
