import { log } from "./log";

export interface TimedStepRecord {
  readonly name: string;
  readonly startedMs: number;
  readonly durationMs: number;
  readonly outcome: "succeeded" | "failed";
}

const steps: TimedStepRecord[] = [];
const marks = new Map<string, number>();

function now(): number {
  return typeof performance !== "undefined" ? performance.now() : Date.now();
}

// Milliseconds since the document began (the boot's time origin).
export function sinceBootMs(): number {
  return Math.round(now());
}

export function mark(name: string): void {
  if (!marks.has(name)) marks.set(name, now());
}

export function markAt(name: string): number | undefined {
  return marks.get(name);
}

// Step-logs "[bootstrap:<path>] <what> at <ms>ms".
export function stepLog(path: string, what: string): void {
  log.step(`[bootstrap:${path}] ${what} at ${sinceBootMs()}ms`);
}

// Runs one named start-up step and records how long it took; the step's own
// failure is rethrown unchanged.
export async function timedStep<T>(name: string, run: () => T | Promise<T>): Promise<T> {
  const startedMs = now();
  try {
    const value = await run();
    steps.push({ name, startedMs, durationMs: now() - startedMs, outcome: "succeeded" });
    return value;
  } catch (error) {
    steps.push({ name, startedMs, durationMs: now() - startedMs, outcome: "failed" });
    throw error;
  }
}

export function timedSteps(): readonly TimedStepRecord[] {
  return steps.map((step) => ({ ...step }));
}
