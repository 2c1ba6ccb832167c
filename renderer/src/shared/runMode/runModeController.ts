// The renderer's side of the run modes: the state the settings view shows,
// the boot check that the native side activated its run mode first, and a
// user's change of mode (a saved preference when the mode is already
// current, otherwise a transition that restarts the program in the other),
// reported as usage events.
import {
  type RunModeAnalyticsPorts,
  type RunModeChange,
  RunModeChangeAnalytics,
  type RunModeOutcome,
} from "./runModeChangeAnalytics";
import {
  type BeginResult,
  type CommitResult,
  type PreferenceSaveResult,
  type RunMode,
  type RunModeFailure,
  type RunModeSnapshot,
  parseBeginResult,
  parseCommitResult,
  parsePreferenceSaveResult,
  parseRunModeSnapshot,
} from "./runModeRecords";

export type RunModePhase = "unavailable" | "loading" | "ready" | "saving" | "switching" | "failed" | "unknown";
export type RunModeFailureState =
  { kind: "known"; reason: RunModeFailure } | { kind: "unexpected"; diagnosticId: string; cause?: string };

export interface RunModeControllerState {
  expectedMode: RunMode;
  failure: RunModeFailureState | null;
  operation: "startup" | "persistent" | null;
  phase: RunModePhase;
  snapshot: RunModeSnapshot | null;
  targetMode: RunMode | null;
}

export interface RunModeNative {
  snapshot(): Promise<unknown>;
  savePreference(target: RunMode): Promise<unknown>;
  begin(target: RunMode): Promise<unknown>;
  commit(transitionId: string): Promise<unknown>;
  listenStateChanged(handler: (payload: unknown) => void): Promise<void>;
  log(kind: "degraded" | "terminalResult", line: string): void;
  analytics: RunModeAnalyticsPorts;
}

export const stateChangedEvent = "windows-run-mode://state-changed";
export const nativeActivationMissing = "Windows product runtime reached the renderer before native activation";

export const initialRunModeState: RunModeControllerState = {
  expectedMode: "ordinary",
  failure: null,
  operation: null,
  phase: "unavailable",
  snapshot: null,
  targetMode: null,
};

export interface RunModeViewModel {
  busy: boolean;
  canSelect: boolean;
  currentMode: RunMode | null;
  ownershipPending: boolean;
  primaryAction: "save_preference" | "apply_restart" | null;
}

export function runModeViewModel(state: RunModeControllerState, selected: RunMode): RunModeViewModel {
  const snapshot = state.snapshot;
  const ownershipPending =
    snapshot !== null && (snapshot.activationPhase === "handoff" || snapshot.transitionInProgress);
  const busy = ownershipPending || ["loading", "saving", "switching"].includes(state.phase);
  const currentMode = snapshot?.currentMode ?? null;
  const canSelect =
    !busy &&
    (state.phase === "ready" || state.phase === "failed") &&
    snapshot?.activationPhase === "active" &&
    currentMode !== null;
  let primaryAction: RunModeViewModel["primaryAction"] = null;
  if (currentMode !== null) {
    if (selected !== currentMode) primaryAction = "apply_restart";
    else if (selected !== state.expectedMode) primaryAction = "save_preference";
  }
  return { busy, canSelect, currentMode, ownershipPending, primaryAction };
}

function diagnosticId(): string {
  return `diag-${Math.random().toString(16).slice(2, 14)}`;
}

function causeOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class RunModeController {
  private state: RunModeControllerState = initialRunModeState;
  private readonly subscribers = new Set<(state: RunModeControllerState) => void>();
  private listening = false;
  // A change of this process is running: its own outcome is reported by it.
  private changing = false;
  private readonly analytics: RunModeChangeAnalytics;

  constructor(private readonly native: RunModeNative) {
    this.analytics = new RunModeChangeAnalytics(native.analytics);
  }

  current(): RunModeControllerState {
    return this.state;
  }

  subscribe(subscriber: (state: RunModeControllerState) => void): () => void {
    this.subscribers.add(subscriber);
    return () => this.subscribers.delete(subscriber);
  }

  private set(next: Partial<RunModeControllerState>): void {
    this.state = { ...this.state, ...next };
    for (const subscriber of this.subscribers) subscriber(this.state);
  }

  private async listen(): Promise<void> {
    if (this.listening) return;
    this.listening = true;
    try {
      await this.native.listenStateChanged((payload) => {
        try {
          this.accept(parseRunModeSnapshot(payload));
        } catch (error) {
          this.unexpected("native-state-event", error);
        }
      });
    } catch (error) {
      this.listening = false;
      this.unexpected("native-state-listener", error);
    }
  }

  private unexpected(stage: string, error: unknown, phase: RunModePhase = this.state.phase): void {
    const id = diagnosticId();
    this.native.log(
      "degraded",
      `[windows.run_mode.failed] operation=windows-run-mode owner=windows-run-mode-runtime reason=unexpected stage=${stage} surface=${this.state.operation === "startup" ? "startup" : "permissions"} diagnosticId=${id} cause=${causeOf(error)}`,
    );
    this.set({ failure: { kind: "unexpected", diagnosticId: id, cause: causeOf(error) }, phase });
  }

  private known(reason: RunModeFailure, phase: RunModePhase): void {
    this.native.log(
      reason === "administrator_confirmation_cancelled" ? "terminalResult" : "degraded",
      `[windows-run-mode] event=transition outcome=failed operation=${this.state.operation ?? "none"} reason=${reason}`,
    );
    this.set({ failure: { kind: "known", reason }, phase });
  }

  private accept(snapshot: RunModeSnapshot, settle = true): void {
    const expectedMode = snapshot.transitionPreferenceMode ?? snapshot.preferredMode;
    const pending = snapshot.activationPhase === "handoff" || snapshot.transitionInProgress;
    if (snapshot.recoveryFailure !== null) {
      const targetMode =
        this.state.targetMode ?? (snapshot.preferredMode !== snapshot.currentMode ? snapshot.preferredMode : null);
      this.set({ snapshot, expectedMode, operation: "persistent", targetMode });
      this.known(snapshot.recoveryFailure, "failed");
    } else {
      this.set({ snapshot, expectedMode, failure: null, phase: pending ? "unknown" : "ready" });
    }
    if (settle && !this.changing) {
      void this.analytics
        .settle(snapshot)
        .catch((error: unknown) =>
          this.native.log("degraded", `[windows-run-mode] pending analytics settle failed: ${causeOf(error)}`),
        );
    }
  }

  private report(change: RunModeChange, outcome: RunModeOutcome, failure?: string): void {
    void this.analytics
      .result(change, outcome, failure)
      .catch((error: unknown) =>
        this.native.log("degraded", `[windows-run-mode] change result event failed: ${causeOf(error)}`),
      );
  }

  // The outcome a failed change is reported with, from the state it left.
  private reportFailure(change: RunModeChange): void {
    const failure = this.state.failure;
    if (failure?.kind === "known" && failure.reason === "administrator_confirmation_cancelled")
      this.report(change, "cancelled", failure.reason);
    else if (failure?.kind === "known" && this.state.phase !== "unknown") this.report(change, "failed", failure.reason);
    else this.report(change, "unknown", failure?.kind === "known" ? failure.reason : "unexpected");
  }

  // The boot step: the native side must have activated before the page runs.
  async activateAtStartup(): Promise<void> {
    await this.listen();
    this.set({ phase: "loading", operation: "startup" });
    let snapshot: RunModeSnapshot;
    try {
      snapshot = parseRunModeSnapshot(await this.native.snapshot());
    } catch (error) {
      this.unexpected("snapshot", error, "failed");
      throw error;
    }
    if (snapshot.activationPhase !== "active" || snapshot.transitionChild) {
      const error = new Error(nativeActivationMissing);
      this.unexpected("native-activation-state", error, "failed");
      throw error;
    }
    this.accept(snapshot);
  }

  async refresh(): Promise<void> {
    await this.listen();
    this.set({ phase: "loading" });
    try {
      const snapshot = parseRunModeSnapshot(await this.native.snapshot());
      if (snapshot.channel === "direct" && snapshot.currentMode === null) {
        this.set({ snapshot });
        this.known("current_integrity_unavailable", "failed");
        return;
      }
      this.accept(snapshot);
    } catch (error) {
      if (this.state.snapshot) this.set({ phase: "unknown" });
      else this.unexpected("snapshot", error, "failed");
    }
  }

  // False when the change cannot run now; true once it ran (a committed
  // transition ends this process soon after).
  async changeMode(target: RunMode, entrySurface = "settings"): Promise<boolean> {
    let snapshot = this.state.snapshot;
    if (!snapshot) {
      await this.refresh();
      snapshot = this.state.snapshot;
    }
    if (
      !snapshot ||
      snapshot.channel !== "direct" ||
      ["saving", "switching", "loading", "unknown"].includes(this.state.phase) ||
      snapshot.activationPhase !== "active" ||
      snapshot.transitionInProgress ||
      snapshot.currentMode === null
    ) {
      return false;
    }
    const action = target === snapshot.currentMode ? "save_preference" : "apply_restart";
    const change: RunModeChange = { action, entrySurface, fromMode: snapshot.currentMode, toMode: target };
    this.changing = true;
    try {
      this.set({
        targetMode: target,
        failure: null,
        operation: null,
        phase: action === "save_preference" ? "saving" : "switching",
      });
      await this.analytics.started(change);
      if (action === "save_preference") return await this.savePreference(target, change);
      return await this.transition(target, change);
    } finally {
      this.changing = false;
    }
  }

  private async savePreference(target: RunMode, change: RunModeChange): Promise<boolean> {
    let result: PreferenceSaveResult;
    try {
      result = parsePreferenceSaveResult(await this.native.savePreference(target));
    } catch (error) {
      this.unexpected("save-preference", error, "unknown");
      this.report(change, "unknown", "unexpected");
      return true;
    }
    if (result.saved) {
      this.accept(result.snapshot, false);
      this.report(change, "succeeded");
      return true;
    }
    this.set({ snapshot: result.snapshot });
    this.known(result.failure ?? "preference_persistence_failed", "failed");
    this.reportFailure(change);
    return true;
  }

  private async freshSnapshot(stage: string): Promise<RunModeSnapshot | null> {
    try {
      const snapshot = parseRunModeSnapshot(await this.native.snapshot());
      this.set({ snapshot });
      return snapshot;
    } catch (error) {
      this.unexpected(stage, error, "unknown");
      return null;
    }
  }

  private async transition(target: RunMode, change: RunModeChange): Promise<boolean> {
    const failed = await this.runTransition(target);
    if (failed) this.reportFailure(change);
    return true;
  }

  // True when the transition ended here without a commit.
  private async runTransition(target: RunMode): Promise<boolean> {
    let begun: BeginResult;
    try {
      begun = parseBeginResult(await this.native.begin(target));
    } catch (error) {
      this.unexpected("begin", error, "unknown");
      return true;
    }
    if (begun.status !== "ready" || !begun.transitionId) {
      const snapshot = await this.freshSnapshot("post-begin-snapshot");
      const pending = snapshot !== null && (snapshot.activationPhase === "handoff" || snapshot.transitionInProgress);
      this.known(begun.failure ?? "launch_failed", begun.status === "unknown" || pending ? "unknown" : "failed");
      return true;
    }
    let committed: CommitResult;
    try {
      committed = parseCommitResult(await this.native.commit(begun.transitionId));
    } catch (error) {
      this.unexpected("commit", error, "unknown");
      return true;
    }
    if (!committed.committed) {
      const snapshot = await this.freshSnapshot("post-commit-snapshot");
      const pending = snapshot !== null && (snapshot.activationPhase === "handoff" || snapshot.transitionInProgress);
      this.known(committed.failure ?? "commit_failed", pending || snapshot === null ? "unknown" : "failed");
      return true;
    }
    return false;
  }
}
