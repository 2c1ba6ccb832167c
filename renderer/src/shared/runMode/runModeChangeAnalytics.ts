// A person's change of run mode as usage events: one when it starts, one
// with its outcome. A restart's outcome is only known in the new process, so
// the change waits for it in a checkpoint of the local store.
import { isRunMode, type RunMode, type RunModeSnapshot } from "./runModeRecords";

export const pendingChangeKey = "local.analytics.pendingWindowsRunModeChange";
export const checkpointWriteWaitMs = 100;

export type RunModeAction = "save_preference" | "apply_restart";
export type RunModeOutcome = "succeeded" | "cancelled" | "failed" | "unknown";

export interface RunModeChange {
  action: RunModeAction;
  entrySurface: string;
  fromMode: RunMode;
  toMode: RunMode;
}

export interface PendingRunModeChange extends RunModeChange {
  schemaVersion: 1;
}

export interface RunModeAnalyticsPorts {
  // Resolves once the event was handed to the (consent-gated) tracker.
  track(event: string, props: Record<string, unknown>): Promise<void> | void;
  readCheckpoint(): unknown;
  writeCheckpoint(value: PendingRunModeChange | null): Promise<void>;
  degraded(line: string): void;
}

export function parsePendingChange(value: unknown): PendingRunModeChange | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const given = value as Record<string, unknown>;
  if (given.schemaVersion !== 1) return null;
  if (given.action !== "save_preference" && given.action !== "apply_restart") return null;
  if (typeof given.entrySurface !== "string" || !isRunMode(given.fromMode) || !isRunMode(given.toMode)) return null;
  return {
    action: given.action,
    entrySurface: given.entrySurface,
    fromMode: given.fromMode,
    schemaVersion: 1,
    toMode: given.toMode,
  };
}

// What a snapshot says of a change that restarted the program; null while it
// cannot tell yet.
export function settledOutcome(
  change: RunModeChange,
  snapshot: RunModeSnapshot,
): { outcome: RunModeOutcome; failure?: string } | null {
  if (snapshot.activationPhase !== "active" || snapshot.transitionInProgress) return null;
  if (snapshot.currentMode === change.toMode && snapshot.preferredMode === change.toMode)
    return { outcome: "succeeded" };
  if (snapshot.recoveryFailure === "administrator_confirmation_cancelled")
    return { outcome: "cancelled", failure: snapshot.recoveryFailure };
  if (snapshot.recoveryFailure !== null) return { outcome: "failed", failure: snapshot.recoveryFailure };
  if (snapshot.currentMode !== null) return { outcome: "unknown" };
  return null;
}

function properties(change: RunModeChange): Record<string, unknown> {
  return {
    host: "desktop",
    product_surface: "desktop",
    entry_surface: change.entrySurface,
    run_mode_action: change.action,
    run_mode_from: change.fromMode,
    run_mode_to: change.toMode,
  };
}

export class RunModeChangeAnalytics {
  private writes: Promise<void> = Promise.resolve();
  private settling = false;

  constructor(private readonly ports: RunModeAnalyticsPorts) {}

  // Checkpoint writes run one after another.
  private write(value: PendingRunModeChange | null): Promise<void> {
    const next = this.writes.then(() => this.ports.writeCheckpoint(value));
    this.writes = next.catch(() => {});
    return next;
  }

  async started(change: RunModeChange): Promise<void> {
    if (change.action === "apply_restart") {
      const written = this.write({ ...change, schemaVersion: 1 }).catch(() =>
        this.ports.degraded("[windows-run-mode] pending analytics checkpoint write failed"),
      );
      await Promise.race([written, new Promise((resolve) => setTimeout(resolve, checkpointWriteWaitMs))]);
    }
    // Not awaited: the change does not wait for the tracker.
    void Promise.resolve(this.ports.track("windows_run_mode_change_started", properties(change))).catch(() => {});
  }

  async result(change: RunModeChange, outcome: RunModeOutcome, failure?: string): Promise<void> {
    const props: Record<string, unknown> = { ...properties(change), run_mode_outcome: outcome };
    if (failure !== undefined) props.run_mode_failure_category = failure;
    await this.ports.track("windows_run_mode_change_result", props);
    if (change.action !== "apply_restart") return;
    await this.write(null).catch(() =>
      this.ports.degraded("[windows-run-mode] pending analytics checkpoint cleanup failed"),
    );
  }

  // A change left in the checkpoint (by this process or the one before the
  // restart) is reported once a snapshot tells how it ended.
  async settle(snapshot: RunModeSnapshot): Promise<void> {
    if (this.settling) return;
    this.settling = true;
    try {
      await this.writes;
      const raw = this.ports.readCheckpoint();
      if (raw === undefined || raw === null) return;
      const change = parsePendingChange(raw);
      if (change === null) {
        await this.write(null).catch(() =>
          this.ports.degraded("[windows-run-mode] pending analytics checkpoint cleanup failed"),
        );
        return;
      }
      const settled = settledOutcome(change, snapshot);
      if (settled !== null) await this.result(change, settled.outcome, settled.failure);
    } finally {
      this.settling = false;
    }
  }
}
