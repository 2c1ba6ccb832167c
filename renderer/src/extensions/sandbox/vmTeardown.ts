// Taking a VM down: the orderly destroy (onunload, a last drain, streams cancelled) and the
// watchdog's tear-down, which skips all of that.
import { microtask_flood_call_id } from "./protocol";
import { callInternal } from "./vmCalls";
import { inFrame, timeoutFailure } from "./watchdog";
import { errorText, log, post, type SandboxWorkerState, type VmRecord } from "./workerState";

export interface DestroyHow {
  unload: boolean;
  drain: boolean;
  cancelStreams: boolean;
}

export function destroyVm(state: SandboxWorkerState, record: VmRecord, how: DestroyHow): void {
  if (!record.alive) return;
  if (how.unload) callInternal(state, record, "unload", []);
  record.alive = false;
  if (how.drain || how.cancelStreams) callInternal(state, record, "release", [how.cancelStreams]);
  for (const timer of record.pendingTimers.values()) {
    if (timer.repeat) state.timers.clearInterval(timer.handle);
    else state.timers.clearTimeout(timer.handle);
  }
  record.pendingTimers.clear();
  record.pendingPromises.clear();
  for (const socket of record.activeWebSockets.values()) {
    try {
      socket.close();
    } catch {
      // Closing a failed socket is allowed to fail.
    }
  }
  record.activeWebSockets.clear();
  for (const controller of record.nativeControllers.values()) controller.abort();
  record.nativeControllers.clear();
  record.nativeControllerInvocations.clear();
  record.nativeBlobs.clear();
  record.blobBytes = 0;
  record.cryptoKeys.clear();
  record.calls.clear();
  if (how.drain) {
    inFrame(state, () => {
      const result = record.runtime.executePendingJobs(-1);
      result.error?.dispose();
    });
  }
  try {
    record.internals.dispose();
    for (const handle of record.handles) if (handle.alive) handle.dispose();
    record.vm.dispose();
    record.runtime.dispose();
  } catch (error) {
    log(state, record.extensionId, "warn", [`[sandbox] VM ${record.extensionId} was not freed cleanly: ${errorText(error)}`]);
  }
  if (state.vms.get(record.extensionId) === record) state.vms.delete(record.extensionId);
}

// The watchdog's tear-down: every running call fails, the renderer hears "microtask-flood",
// and the VM goes without onunload, without a drain and with its streams only disposed.
export function flood(state: SandboxWorkerState, record: VmRecord, kind: "sync" | "async"): void {
  if (!record.alive) return;
  const failure = timeoutFailure(record, kind);
  for (const id of record.calls.keys()) {
    post(state, { messageType: "call-error", extensionId: record.extensionId, id, failure: timeoutFailure(record, "sync") });
  }
  record.calls.clear();
  post(state, { messageType: "call-error", extensionId: record.extensionId, id: microtask_flood_call_id, failure });
  destroyVm(state, record, { unload: false, drain: false, cancelStreams: false });
}
