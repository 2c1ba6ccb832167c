// What the extension host writes to the log: an event name with its
// semantic kind and the allowed fields, or a plain hot-path line.
import type { ReadyTiming } from "../sandbox/protocol";

export type SemanticKind =
  | "terminal-failure"
  | "unavailable"
  | "degraded"
  | "safety-rejected"
  | "terminal-result"
  | "lifecycle"
  | "expected-skip"
  | "recovered"
  | "step"
  | "hot-path";

export interface HostLogEntry {
  kind: SemanticKind;
  event?: string;
  message?: string;
  fields?: Record<string, unknown>;
}

export type HostLog = (entry: HostLogEntry) => void;

export const silentLog: HostLog = () => {};

export function formatBundleSize(bytes: number): string {
  if (bytes < 1024) return `${bytes}B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)}KB`;
  if (bytes < 1024 * 1024 * 1024) return `${(bytes / (1024 * 1024)).toFixed(1)}MB`;
  return `${(bytes / (1024 * 1024 * 1024)).toFixed(2)}GB`;
}

// Each phase as the difference of the cumulative times.
export function readyTimingLine(instanceId: string, timing: ReadyTiming, bundleSize: number): string {
  const phase = (value: number, before: number) => Math.max(0, Math.round(value - before));
  return (
    `[sandbox] ${instanceId} VM: wasm=${phase(timing.wasm, 0)}ms ctx=${phase(timing.context, timing.wasm)}ms ` +
    `inject=${phase(timing.inject, timing.context)}ms eval=${phase(timing.eval, timing.inject)}ms ` +
    `meta=${phase(timing.metadata, timing.eval)}ms total=${Math.round(timing.total)}ms bundle=${formatBundleSize(bundleSize)}`
  );
}
