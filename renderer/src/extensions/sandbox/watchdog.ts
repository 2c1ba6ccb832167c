// The watchdog: every run of guest code happens inside a frame, and the engine's interrupt
// handler stops a frame that has run past its limit.
import { failureOf } from "./failureCodec";
import type { FailureNode } from "./protocol";
import { errorText, log, type SandboxWorkerState, type VmRecord, type WatchdogFrame } from "./workerState";

export function interrupt(state: SandboxWorkerState): boolean {
  const frame = state.frames[state.frames.length - 1];
  if (!frame) return false;
  if (frame.marked) return true;
  if (state.clock.now() - frame.start >= frame.limit) {
    frame.marked = true;
    return true;
  }
  return false;
}

export function inFrame<T>(state: SandboxWorkerState, body: () => T): { value: T; timedOut: boolean } {
  const frame: WatchdogFrame = { start: state.clock.now(), limit: state.watchdogLimitMs, marked: false };
  state.frames.push(frame);
  try {
    const value = guest(state, body);
    return { value, timedOut: frame.marked };
  } finally {
    state.frames.pop();
  }
}

// Whether the innermost frame has been stopped.
export function frameStopped(state: SandboxWorkerState): boolean {
  return state.frames[state.frames.length - 1]?.marked === true;
}

// Guest code that throws out of the engine as a host exception (the host's own stack ran
// out inside the WebAssembly code, or the engine trapped) leaves the engine, which every VM
// of this worker shares, in an unknown state: the worker stops taking messages and fails as
// a whole, so that the renderer replaces it.
export function guest<T>(state: SandboxWorkerState, body: () => T): T {
  try {
    return body();
  } catch (error) {
    if (!state.faulted) {
      state.faulted = true;
      const text = `Sandbox engine fault: ${errorText(error)}`;
      log(state, "__system", "error", [`[sandbox] ${text}`]);
      setTimeout(() => {
        throw new Error(text);
      }, 0);
    }
    throw error;
  }
}

export function timeoutFailure(record: VmRecord, kind: "sync" | "async"): FailureNode {
  const text = kind === "sync" ? "exceeded sandbox execution timeout" : "exceeded sandbox async execution timeout";
  return failureOf("SandboxWatchdogTimeoutError", `Extension ${record.extensionId} ${text}`);
}
