import { log } from "../core/log";

export type HistoryLogKind = "degraded" | "expected-skip" | "failed" | "recovered" | "step";

// "[history.runtime.<kind>]" lines with only the fields the history logs carry.
export function historyLog(
  kind: HistoryLogKind,
  stage: string,
  fields: { affectedCount?: number; attempts?: number; cause?: unknown } = {},
): void {
  const line = `[history.runtime.${kind}]`;
  const kept: Record<string, unknown> = { stage };
  if (fields.affectedCount !== undefined) kept.affectedCount = Math.max(0, Math.floor(fields.affectedCount));
  if (fields.attempts !== undefined) kept.attempts = Math.max(0, Math.floor(fields.attempts));
  try {
    if (kind === "failed") log.terminalFailure(line, kept);
    else if (kind === "degraded") log.degraded(line, kept);
    else if (kind === "recovered") log.recovered(line, kept);
    else if (kind === "expected-skip") log.expectedSkip(line, kept);
    else log.step(line, kept);
  } catch {
    // Logging never fails a history statement.
  }
}
