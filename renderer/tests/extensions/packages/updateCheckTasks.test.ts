import { describe, expect, it } from "vitest";
import type { InstalledExtensionRecord } from "../../../src/extensions/packages/installedRecords";
import type { UpdateCheckResult } from "../../../src/extensions/packages/updateCheck";
import {
  betweenExtensionUpdateCheckDelayMs,
  checkExternalExtensionUpdates,
  finishedTaskRetentionMs,
  UpdateCheckTasks,
} from "../../../src/extensions/packages/updateCheckTasks";

const record = (localId: string) =>
  ({ localId, extensionId: `extension:community/${localId}` }) as InstalledExtensionRecord;

function tasks(answers: Record<string, UpdateCheckResult | Error>) {
  let now = 1000;
  let ids = 0;
  const sleeps: number[] = [];
  const gates: Array<() => void> = [];
  const held = new Set<string>();
  const checks = new UpdateCheckTasks({
    installed: () => Object.keys(answers).map(record),
    check: async (entry) => {
      if (held.has(entry.localId)) await new Promise<void>((open) => gates.push(open));
      const answer = answers[entry.localId]!;
      if (answer instanceof Error) throw answer;
      return answer;
    },
    now: () => now,
    sleep: async (ms) => {
      sleeps.push(ms);
      now += ms;
    },
    newId: () => `task-${++ids}`,
  });
  const settle = () => new Promise((done) => setTimeout(done, 0));
  return {
    checks,
    sleeps,
    settle,
    hold: (localId: string) => held.add(localId),
    release: () => gates.splice(0).forEach((open) => open()),
    advance: (ms: number) => void (now += ms),
  };
}

describe("update check tasks", () => {
  it("checks every extension one after another with a pause between, counting found updates and failures", async () => {
    const { checks, sleeps, settle } = tasks({
      a: { status: "available", target: { kind: "file", version: "2.0.0", filePath: "/a" } },
      b: new Error("GitHub releases API error: 500"),
      c: { status: "blocked", version: "3.0.0", minAppVersion: "9.0.0" },
    });
    const started = checks.startAll();
    expect(started).toMatchObject({ scope: "all", status: "queued" });
    await settle();
    expect(checks.status(started.taskId)).toMatchObject({
      status: "succeeded",
      checkedCount: 3,
      updatedCount: 2,
      results: [
        { localId: "a", status: "available", updateAvailable: true },
        { localId: "b", status: "failed", failure: "GitHub releases API error: 500" },
        { localId: "c", status: "blocked", updateBlocked: true },
      ],
    });
    expect(sleeps).toEqual([betweenExtensionUpdateCheckDelayMs, betweenExtensionUpdateCheckDelayMs]);
  });

  it("shares a running single check, and fails an all check at once while a single one runs", async () => {
    const { checks, hold, release, settle } = tasks({ a: { status: "none" }, b: { status: "none" } });
    hold("a");
    const single = checks.startSingle("a");
    expect(checks.startSingle("a").taskId).toBe(single.taskId);
    const all = checks.startAll();
    expect(checks.status(all.taskId)).toMatchObject({
      status: "failed",
      failure: "Update check already running for a",
    });
    await settle();
    release();
    await settle();
    expect(checks.status(single.taskId).status).toBe("succeeded");
    expect(() => checks.startSingle("zz")).toThrow("Extension not found: zz");
    expect(() => checks.status("nope")).toThrow("Update check task not found: nope");
  });

  it("answers timedOut to a waiter that runs out of time while the task goes on, and forgets old tasks", async () => {
    const { checks, hold, release, settle, advance } = tasks({ a: { status: "none" } });
    hold("a");
    const task = checks.startSingle("a");
    expect(await checks.wait(task.taskId, 1000)).toMatchObject({
      status: "timedOut",
      failure: `Update check task timed out: ${task.taskId}`,
    });
    release();
    await settle();
    expect((await checks.wait(task.taskId, 1000)).status).toBe("succeeded");
    advance(finishedTaskRetentionMs + 1);
    checks.startSingle("a");
    expect(() => checks.status(task.taskId)).toThrow("Update check task not found");
  });
});

describe("periodic update checks", () => {
  const installed = [
    { ...record("fresh"), lastCheckedAt: 9_000 },
    { ...record("stale"), lastCheckedAt: 1_000 },
    { ...record("broken"), lastCheckedAt: 0 },
  ];
  const run = async (intervalMs: number, force: boolean) => {
    const checked: string[] = [];
    const reported: string[] = [];
    const count = await checkExternalExtensionUpdates(
      {
        installed: () => installed,
        check: async (entry) => {
          checked.push(entry.localId);
          if (entry.localId === "broken") throw new Error("unreachable");
          return { status: "none" };
        },
        intervalMs: () => intervalMs,
        now: () => 10_000,
        sleep: async () => {},
        report: (entry) => reported.push(entry.localId),
      },
      { force },
    );
    return { count, checked, reported };
  };

  it.each([
    { intervalMs: 5_000, force: false, checked: ["stale", "broken"] },
    { intervalMs: 0, force: false, checked: [] },
    { intervalMs: 0, force: true, checked: ["fresh", "stale", "broken"] },
    { intervalMs: 5_000, force: true, checked: ["fresh", "stale", "broken"] },
  ])("with an interval of $intervalMs ms (forced: $force) checks $checked", async ({ intervalMs, force, checked }) => {
    const outcome = await run(intervalMs, force);
    expect(outcome.checked).toEqual(checked);
    expect(outcome.count).toBe(checked.length);
    expect(outcome.reported).toEqual(checked.includes("broken") ? ["broken"] : []);
  });
});
