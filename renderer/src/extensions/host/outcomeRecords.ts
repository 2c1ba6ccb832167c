// Every call that does not succeed leaves an operation failure record.

export const invocationCancelledCode = "CAPABILITY_INVOCATION_CANCELLED";
export const invocationTimedOutCode = "CAPABILITY_INVOCATION_TIMED_OUT";

export type CallOutcome = "cancelled" | "timed_out" | "failed";

export interface OperationFailureRecord {
  diagnosticId: string;
  callId: string;
  commandId: string;
  outcome: CallOutcome;
  reason: string;
  startedAtMs: number;
  streamed: boolean;
  error: { name: string; message: string; code?: string };
  context?: Record<string, unknown>;
}

export function classifyCallFailure(error: unknown, signalAborted: boolean): { outcome: CallOutcome; reason: string } {
  const record = error as { name?: unknown; message?: unknown; code?: unknown } | null;
  const name = typeof record?.name === "string" ? record.name : "";
  const message = typeof record?.message === "string" ? record.message : String(error);
  if (signalAborted || name === "AbortError" || record?.code === invocationCancelledCode) {
    return { outcome: "cancelled", reason: "cancelled" };
  }
  const lower = message.toLowerCase();
  if (lower.includes("timeout") || lower.includes("maximum duration")) return { outcome: "timed_out", reason: "timed_out" };
  return { outcome: "failed", reason: "operation_failed" };
}

// Timed-out errors also carry their code in the diagnostics.
export function markTimedOut(error: unknown): void {
  if (error && typeof error === "object") {
    const target = error as { diagnostics?: Record<string, unknown> };
    target.diagnostics = { ...(target.diagnostics ?? {}), code: invocationTimedOutCode };
  }
}

export function abortError(): Error {
  const error = new Error("The operation was aborted.");
  error.name = "AbortError";
  return error;
}
