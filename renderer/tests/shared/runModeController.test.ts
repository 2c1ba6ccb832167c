import { describe, expect, it, vi } from "vitest";
import { pendingChangeKey } from "../../src/shared/runMode/runModeChangeAnalytics";
import {
  RunModeController,
  nativeActivationMissing,
  runModeViewModel,
} from "../../src/shared/runMode/runModeController";
import { parseBeginResult, parseRunModeSnapshot } from "../../src/shared/runMode/runModeRecords";
import { settles } from "../support/settles";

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
  checkpoint?: unknown;
  failCheckpointWrites?: boolean;
}

function controllerWith(script: Script) {
  const calls: string[] = [];
  const lines: string[] = [];
  const events: Array<{ event: string; props: Record<string, unknown> }> = [];
  const store = new Map<string, unknown>();
  if (script.checkpoint !== undefined) store.set(pendingChangeKey, script.checkpoint);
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
    analytics: {
      track: (event, props) => {
        events.push({ event, props });
      },
      readCheckpoint: () => store.get(pendingChangeKey),
      writeCheckpoint: async (value) => {
        if (script.failCheckpointWrites) throw new Error("disk full");
        if (value === null) store.delete(pendingChangeKey);
        else store.set(pendingChangeKey, value);
      },
      degraded: (line) => lines.push(line),
    },
  });
  return { controller, calls, lines, events, store, event: (payload: unknown) => onEvent(payload) };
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

  it("reports a change's start and its outcome as usage events", async () => {
    const cases = [
      {
        name: "a saved preference",
        snapshots: [snapshot({ preferredMode: "administrator" })],
        save: { saved: true, failure: null, snapshot: snapshot() },
        target: "ordinary",
        action: "save_preference",
        outcome: "succeeded",
        failure: undefined,
      },
      {
        name: "a refused elevation prompt",
        snapshots: [snapshot()],
        begin: { status: "failed", target: "administrator", failure: "administrator_confirmation_cancelled" },
        target: "administrator",
        action: "apply_restart",
        outcome: "cancelled",
        failure: "administrator_confirmation_cancelled",
      },
      {
        name: "a busy transition",
        snapshots: [snapshot()],
        begin: { status: "failed", target: "administrator", failure: "busy" },
        target: "administrator",
        action: "apply_restart",
        outcome: "failed",
        failure: "busy",
      },
      {
        name: "a child that never said ready",
        snapshots: [snapshot()],
        begin: { status: "unknown", target: "administrator", failure: "ready_timeout" },
        target: "administrator",
        action: "apply_restart",
        outcome: "unknown",
        failure: "ready_timeout",
      },
    ] as const;
    for (const c of cases) {
      const { controller, events, store } = controllerWith({
        snapshots: [...c.snapshots],
        save: "save" in c ? c.save : undefined,
        begin: "begin" in c ? c.begin : undefined,
      });
      await controller.refresh();
      await controller.changeMode(c.target, "settings");
      const base = {
        host: "desktop",
        product_surface: "desktop",
        entry_surface: "settings",
        run_mode_action: c.action,
        run_mode_from: "ordinary",
        run_mode_to: c.target,
      };
      const result: Record<string, unknown> = { ...base, run_mode_outcome: c.outcome };
      if (c.failure !== undefined) result.run_mode_failure_category = c.failure;
      await vi.waitFor(() => expect(events).toHaveLength(2), settles);
      expect(events, c.name).toEqual([
        { event: "windows_run_mode_change_started", props: base },
        { event: "windows_run_mode_change_result", props: result },
      ]);
      await vi.waitFor(() => expect(store.has(pendingChangeKey), c.name).toBe(false), settles);
    }
  });

  it("keeps a committed switch in the checkpoint for the next process, which reports it once", async () => {
    const old = controllerWith({
      snapshots: [snapshot(), snapshot({ activationPhase: "handoff" })],
      begin: { status: "ready", target: "administrator", transitionId: "t-1", failure: null },
      commit: { committed: true, target: "administrator", failure: null },
    });
    await old.controller.refresh();
    await old.controller.changeMode("administrator", "onboarding");
    old.event(snapshot({ activationPhase: "handoff" }));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(old.events.map((e) => e.event)).toEqual(["windows_run_mode_change_started"]);
    const checkpoint = old.store.get(pendingChangeKey);
    expect(checkpoint).toEqual({
      action: "apply_restart",
      entrySurface: "onboarding",
      fromMode: "ordinary",
      schemaVersion: 1,
      toMode: "administrator",
    });

    const outcomes = [
      { current: snapshot({ currentMode: "administrator", preferredMode: "administrator" }), outcome: "succeeded" },
      {
        current: snapshot({ preferredMode: "administrator", recoveryFailure: "administrator_confirmation_cancelled" }),
        outcome: "cancelled",
      },
      { current: snapshot({ preferredMode: "administrator", recoveryFailure: "child_not_ready" }), outcome: "failed" },
    ];
    for (const o of outcomes) {
      const next = controllerWith({ snapshots: [o.current], checkpoint });
      await next.controller.activateAtStartup();
      next.event(o.current);
      await vi.waitFor(() => expect(next.store.has(pendingChangeKey)).toBe(false), settles);
      await new Promise((resolve) => setTimeout(resolve, 20));
      const results = next.events.filter((e) => e.event === "windows_run_mode_change_result");
      expect(results, o.outcome).toHaveLength(1);
      expect(results[0]?.props.run_mode_outcome).toBe(o.outcome);
      expect(results[0]?.props.entry_surface).toBe("onboarding");
    }
  });

  it("goes on with the change when the checkpoint cannot be written, and says so", async () => {
    const { controller, calls, lines, events } = controllerWith({
      snapshots: [snapshot()],
      begin: { status: "failed", target: "administrator", failure: "launch_failed" },
      failCheckpointWrites: true,
    });
    await controller.refresh();
    await controller.changeMode("administrator", "settings");
    expect(calls).toContain("begin:administrator");
    expect(lines).toContain("[windows-run-mode] pending analytics checkpoint write failed");
    await vi.waitFor(
      () => expect(lines).toContain("[windows-run-mode] pending analytics checkpoint cleanup failed"),
      settles,
    );
    expect(events.at(-1)?.props.run_mode_outcome).toBe("failed");
  });
});
