// The native run-mode records as the controller accepts them: every field
// checked, any other value refused with the record's own error.

export const runModes = ["ordinary", "administrator"] as const;
export type RunMode = (typeof runModes)[number];

export const runModeFailureCodes = [
  "handshake_rejected",
  "target_integrity_mismatch",
  "ready_timeout",
  "child_not_ready",
  "transition_closed",
  "unsupported_channel",
  "current_integrity_unavailable",
  "busy",
  "administrator_confirmation_cancelled",
  "administrator_account_mismatch",
  "administrator_task_registration_failed",
  "administrator_task_launch_failed",
  "administrator_task_revocation_failed",
  "launch_failed",
  "commit_failed",
  "preference_persistence_failed",
  "recovery_failed",
] as const;
export type RunModeFailure = (typeof runModeFailureCodes)[number];

export interface RunModeSnapshot {
  activationPhase: "preactivation" | "active" | "handoff";
  channel: "direct" | "msstore" | "steam";
  currentMode: RunMode | null;
  preferredMode: RunMode;
  recoveryFailure: RunModeFailure | null;
  transitionChild: boolean;
  transitionPreferenceMode: RunMode | null;
  transitionInProgress: boolean;
}

export interface BeginResult {
  status: "ready" | "failed" | "unknown";
  target: RunMode;
  failure: RunModeFailure | null;
  transitionId?: string;
}

export interface CommitResult {
  committed: boolean;
  target: RunMode;
  failure: RunModeFailure | null;
}

export interface PreferenceSaveResult {
  saved: boolean;
  failure: RunModeFailure | null;
  snapshot: RunModeSnapshot;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function isRunMode(value: unknown): value is RunMode {
  return value === "ordinary" || value === "administrator";
}

export function isFailureCode(value: unknown): value is RunModeFailure {
  return typeof value === "string" && (runModeFailureCodes as readonly string[]).includes(value);
}

export function parseRunModeSnapshot(value: unknown): RunModeSnapshot {
  if (
    !isRecord(value) ||
    !["preactivation", "active", "handoff"].includes(value.activationPhase as string) ||
    !["direct", "msstore", "steam"].includes(value.channel as string) ||
    typeof value.transitionChild !== "boolean" ||
    typeof value.transitionInProgress !== "boolean"
  ) {
    throw new Error("Invalid Windows run-mode snapshot");
  }
  if (value.currentMode !== null && !isRunMode(value.currentMode)) throw new Error("Invalid current Windows run mode");
  if (!isRunMode(value.preferredMode)) throw new Error("Invalid preferred Windows run mode");
  if (value.recoveryFailure !== null && !isFailureCode(value.recoveryFailure)) {
    throw new Error("Invalid Windows run-mode recovery failure");
  }
  if (value.transitionPreferenceMode !== null && !isRunMode(value.transitionPreferenceMode)) {
    throw new Error("Invalid Windows transition preference mode");
  }
  return {
    activationPhase: value.activationPhase as RunModeSnapshot["activationPhase"],
    channel: value.channel as RunModeSnapshot["channel"],
    currentMode: value.currentMode as RunMode | null,
    preferredMode: value.preferredMode,
    recoveryFailure: value.recoveryFailure as RunModeFailure | null,
    transitionChild: value.transitionChild,
    transitionPreferenceMode: value.transitionPreferenceMode as RunMode | null,
    transitionInProgress: value.transitionInProgress,
  };
}

function failureField(value: unknown): value is RunModeFailure | null {
  return value === null || isFailureCode(value);
}

export function parseBeginResult(value: unknown): BeginResult {
  if (!isRecord(value)) throw new Error("Invalid Windows run-mode begin result");
  const { status, target, failure, transitionId } = value;
  if (
    !["ready", "failed", "unknown"].includes(status as string) ||
    !isRunMode(target) ||
    !failureField(failure) ||
    (transitionId !== undefined && transitionId !== null && typeof transitionId !== "string")
  ) {
    throw new Error("Invalid Windows run-mode begin result fields");
  }
  return {
    status: status as BeginResult["status"],
    target,
    failure,
    ...(typeof transitionId === "string" ? { transitionId } : {}),
  };
}

export function parseCommitResult(value: unknown): CommitResult {
  if (!isRecord(value)) throw new Error("Invalid Windows run-mode commit result");
  const { committed, target, failure } = value;
  if (typeof committed !== "boolean" || !isRunMode(target) || !failureField(failure)) {
    throw new Error("Invalid Windows run-mode commit result fields");
  }
  return { committed, target, failure };
}

export function parsePreferenceSaveResult(value: unknown): PreferenceSaveResult {
  if (!isRecord(value)) throw new Error("Invalid Windows run-mode preference save result");
  const { saved, failure } = value;
  if (typeof saved !== "boolean" || !failureField(failure)) {
    throw new Error("Invalid Windows run-mode preference save result fields");
  }
  return { saved, failure, snapshot: parseRunModeSnapshot(value.snapshot) };
}
