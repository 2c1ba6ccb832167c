// Timers of a VM: the host keeps one real timer per VM timer (capped per instance) and calls
// back into the VM when it fires.
import { max_pending_timers } from "./protocol";
import { callInternal, type HostFunctionKit } from "./vmCalls";
import { drain } from "./vmDelivery";
import { flood } from "./vmTeardown";
import { quotaError, type SandboxWorkerState, type VmRecord } from "./workerState";

export function addTimerFunctions(state: SandboxWorkerState, record: VmRecord, kit: HostFunctionKit): void {
  const { vm } = record;
  kit.add("timerSet", (delay, repeat) => {
    if (record.pendingTimers.size >= max_pending_timers) {
      throw quotaError(`Extension ${record.extensionId} cannot keep more than ${max_pending_timers} pending timers`);
    }
    const id = ++state.timerIdCounter;
    const repeating = vm.typeof(repeat) === "boolean" && vm.dump(repeat) === true;
    const fire = () => fireTimer(state, record, id);
    const handle = repeating ? state.timers.setInterval(fire, kit.num(delay)) : state.timers.setTimeout(fire, kit.num(delay));
    record.pendingTimers.set(id, { handle, repeat: repeating });
    return vm.newNumber(id);
  });
  kit.add("timerClear", (id) => {
    const timer = record.pendingTimers.get(kit.num(id));
    if (!timer) return;
    if (timer.repeat) state.timers.clearInterval(timer.handle);
    else state.timers.clearTimeout(timer.handle);
    record.pendingTimers.delete(kit.num(id));
  });
}

function fireTimer(state: SandboxWorkerState, record: VmRecord, id: number): void {
  const timer = record.pendingTimers.get(id);
  if (!record.alive || !timer) return;
  if (!timer.repeat) record.pendingTimers.delete(id);
  const { timedOut } = callInternal(state, record, "fireTimer", [id]);
  if (timedOut) return flood(state, record, "sync");
  drain(state, record);
}
