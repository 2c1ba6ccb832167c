// Work that the first call after start would otherwise pay, done once the worker has had no
// message for a while: it never stands in front of the start's own messages, and a call that
// comes first simply pays it as before.
import type { SandboxTimers } from "./workerState";

export const quiet_warmup_ms = 250;

export interface QuietWarmup {
  // A message came: the quiet time starts again.
  activity(): void;
  stop(): void;
}

export function warmWhenQuiet(timers: SandboxTimers, warm: () => void, quietMs = quiet_warmup_ms): QuietWarmup {
  let handle: unknown = null;
  let done = false;
  const clear = () => {
    if (handle !== null) timers.clearTimeout(handle);
    handle = null;
  };
  return {
    activity() {
      if (done) return;
      clear();
      handle = timers.setTimeout(() => {
        handle = null;
        done = true;
        try {
          warm();
        } catch {
          // Only a head start: the call that needs it does the same work and reports its own failure.
        }
      }, quietMs);
    },
    stop() {
      done = true;
      clear();
    },
  };
}
