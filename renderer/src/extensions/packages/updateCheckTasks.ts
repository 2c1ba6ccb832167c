// Update checks that run in the background as tasks another window can
// start and follow: one for every installed extension, one at a time, with a
// pause between them, or one for a single extension.
import type { InstalledExtensionRecord } from "./installedRecords";
import type { UpdateCheckResult } from "./updateCheck";

export const betweenExtensionUpdateCheckDelayMs = 3000;
export const finishedTaskRetentionMs = 600_000;
export const maxFinishedTasks = 100;
export const defaultWaitTimeoutMs = 30_000;
export const waitPollMs = 250;

export type UpdateTaskStatus = "queued" | "running" | "succeeded" | "failed" | "timedOut";

export interface UpdateTaskResult {
  localId: string;
  status: "available" | "blocked" | "noSource" | "none" | "failed";
  updateAvailable?: boolean;
  updateBlocked?: boolean;
  failure?: string;
}

export interface UpdateCheckTask {
  taskId: string;
  scope: "single" | "all";
  localId?: string;
  status: UpdateTaskStatus;
  startedAt: number;
  updatedAt: number;
  finishedAt?: number;
  checkedCount: number;
  updatedCount: number;
  results: UpdateTaskResult[];
  failure?: string;
}

export interface UpdateTaskDeps {
  installed(): InstalledExtensionRecord[];
  // Checks one extension and leaves the check's markers on its record.
  check(record: InstalledExtensionRecord): Promise<UpdateCheckResult>;
  now(): number;
  sleep(ms: number): Promise<void>;
  newId(): string;
}

export class UpdateCheckTasks {
  private readonly tasks = new Map<string, UpdateCheckTask>();

  constructor(private readonly deps: UpdateTaskDeps) {}

  startAll(): UpdateCheckTask {
    this.prune();
    const running = this.running();
    const all = running.find((task) => task.scope === "all");
    if (all) return { ...all };
    const single = running.find((task) => task.scope === "single");
    const task = this.create("all");
    if (single) {
      this.finish(task, "failed", `Update check already running for ${single.localId}`);
      return { ...task };
    }
    void this.run(task, this.deps.installed());
    return { ...task };
  }

  startSingle(localId: string): UpdateCheckTask {
    this.prune();
    const existing = this.running().find((task) => task.scope === "single" && task.localId === localId);
    if (existing) return { ...existing };
    const record = this.deps.installed().find((entry) => entry.localId === localId);
    if (!record) throw new Error(`Extension not found: ${localId}`);
    const task = this.create("single", localId);
    void this.run(task, [record]);
    return { ...task };
  }

  status(taskId: string): UpdateCheckTask {
    const task = this.tasks.get(taskId);
    if (!task) throw new Error(`Update check task not found: ${taskId}`);
    return { ...task, results: [...task.results] };
  }

  // Polls until the task ends; a waiter that runs out of time reports timedOut while the task goes on.
  async wait(taskId: string, timeoutMs = defaultWaitTimeoutMs): Promise<UpdateCheckTask> {
    const deadline = this.deps.now() + timeoutMs;
    for (;;) {
      const task = this.status(taskId);
      if (task.status === "succeeded" || task.status === "failed") return task;
      if (this.deps.now() >= deadline)
        return { ...task, status: "timedOut", failure: `Update check task timed out: ${taskId}` };
      await this.deps.sleep(waitPollMs);
    }
  }

  private running(): UpdateCheckTask[] {
    return [...this.tasks.values()].filter((task) => task.status === "queued" || task.status === "running");
  }

  private create(scope: "single" | "all", localId?: string): UpdateCheckTask {
    const now = this.deps.now();
    const task: UpdateCheckTask = {
      taskId: this.deps.newId(),
      scope,
      ...(localId ? { localId } : {}),
      status: "queued",
      startedAt: now,
      updatedAt: now,
      checkedCount: 0,
      updatedCount: 0,
      results: [],
    };
    this.tasks.set(task.taskId, task);
    return task;
  }

  private async run(task: UpdateCheckTask, records: InstalledExtensionRecord[]): Promise<void> {
    await Promise.resolve();
    task.status = "running";
    task.updatedAt = this.deps.now();
    try {
      for (const [index, record] of records.entries()) {
        if (index > 0) await this.deps.sleep(betweenExtensionUpdateCheckDelayMs);
        let result: UpdateTaskResult;
        try {
          const found = await this.deps.check(record);
          result = {
            localId: record.localId,
            status: found.status,
            updateAvailable: found.status === "available",
            updateBlocked: found.status === "blocked",
          };
        } catch (error) {
          result = { localId: record.localId, status: "failed", failure: String((error as Error)?.message ?? error) };
        }
        task.results.push(result);
        task.checkedCount += 1;
        if (result.status === "available" || result.status === "blocked") task.updatedCount += 1;
        task.updatedAt = this.deps.now();
      }
      const failed = task.scope === "single" && task.results[0]?.status === "failed";
      this.finish(task, failed ? "failed" : "succeeded", failed ? task.results[0]!.failure : undefined);
    } catch (error) {
      this.finish(task, "failed", String((error as Error)?.message ?? error));
    }
  }

  private finish(task: UpdateCheckTask, status: "succeeded" | "failed", failure?: string): void {
    const now = this.deps.now();
    task.status = status;
    task.updatedAt = now;
    task.finishedAt = now;
    if (failure) task.failure = failure;
  }

  // Finished tasks are kept for a while, and only so many.
  private prune(): void {
    const now = this.deps.now();
    const finished = [...this.tasks.values()].filter((task) => task.finishedAt !== undefined);
    for (const task of finished) if (now - task.finishedAt! > finishedTaskRetentionMs) this.tasks.delete(task.taskId);
    const kept = finished.filter((task) => this.tasks.has(task.taskId)).sort((a, b) => a.finishedAt! - b.finishedAt!);
    for (const task of kept.slice(0, Math.max(0, kept.length - maxFinishedTasks))) this.tasks.delete(task.taskId);
  }
}

export const defaultUpdateIntervalMs = 86_400_000;

export interface PeriodicCheckDeps {
  installed(): InstalledExtensionRecord[];
  check(record: InstalledExtensionRecord): Promise<UpdateCheckResult>;
  // The setting `extensions.updateInterval`; 0 turns periodic checks off.
  intervalMs(): number;
  now(): number;
  sleep(ms: number): Promise<void>;
  report(record: InstalledExtensionRecord, error: unknown): void;
}

// Checks the installed extensions not checked within the interval (all of
// them when forced), one after another; a failure is reported and the next
// extension is still checked. Answers how many were checked.
export async function checkExternalExtensionUpdates(
  deps: PeriodicCheckDeps,
  options: { force?: boolean } = {},
): Promise<number> {
  const interval = deps.intervalMs();
  if (interval === 0 && !options.force) return 0;
  const due = deps
    .installed()
    .filter((record) => options.force || deps.now() - (record.lastCheckedAt ?? 0) >= interval);
  for (const [index, record] of due.entries()) {
    if (index > 0) await deps.sleep(betweenExtensionUpdateCheckDelayMs);
    try {
      await deps.check(record);
    } catch (error) {
      deps.report(record, error);
    }
  }
  return due.length;
}
