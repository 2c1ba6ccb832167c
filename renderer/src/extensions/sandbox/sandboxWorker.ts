// The sandbox worker: hosts QuickJS VMs, one per extension instance, and speaks the message
// protocol of protocol.ts with the renderer. One worker thread runs all its VMs one at a time.
// Its parts share one state object (workerState.ts): the watchdog, the VM host functions,
// fetch, sockets, timers and the worker messages.
import { languageNameForPrompt } from "../model/dynamicPlaceholders";
import { idle_sweep_interval_ms, type SandboxWorkerPort } from "./protocol";
import { engine_warmup_quiet_ms, warmEngine, type EngineWarmup } from "./engineWarmup";
import { warmWhenQuiet } from "./quietWarmup";
import { contained, destroyVm, endFaultedVm } from "./vmTeardown";
import { EngineFault } from "./watchdog";
import { handleMessage, sweepIdleVms } from "./workerMessages";
import { createWorkerState, errorText, log, type SandboxWorker, type SandboxWorkerOptions } from "./workerState";

export type { SandboxClock, SandboxTimers, SandboxWebSocket, SandboxWorker, SandboxWorkerOptions } from "./workerState";

export function startSandboxWorker(port: SandboxWorkerPort, options: SandboxWorkerOptions): SandboxWorker {
  const state = createWorkerState(port, options);
  let queue: Promise<void> = Promise.resolve();
  const sweep_handle = state.timers.setInterval(
    () => contained(state, () => sweepIdleVms(state)),
    idle_sweep_interval_ms,
  );
  // A fresh worker takes about 15 ms to set up the English language names that prompts use.
  const warmup = warmWhenQuiet(state.timers, () => languageNameForPrompt("en"));
  // Its first call pays for compiling the code every call runs. The pages' workers are busy at
  // start and again as a capsule shows, so this one waits for a short pause only: its steps are
  // tasks of their own, which the worker's messages go between.
  let engine_warmup: EngineWarmup | undefined;
  const engine_pause = warmWhenQuiet(state.timers, () => (engine_warmup = warmEngine(state)), engine_warmup_quiet_ms);

  port.onMessage((message) => {
    warmup.activity();
    engine_pause.activity();
    queue = queue
      .then(
        () => handleMessage(state, message),
        () => handleMessage(state, message),
      )
      .catch((error: unknown) => {
        if (error instanceof EngineFault) return endFaultedVm(state, error);
        log(state, message.extensionId ?? "__system", "error", [
          `[sandbox] message ${message.messageType} failed: ${errorText(error)}`,
        ]);
      });
  });

  return {
    shutdown() {
      state.timers.clearInterval(sweep_handle);
      warmup.stop();
      engine_pause.stop();
      engine_warmup?.stop();
      for (const record of [...state.vms.values()])
        destroyVm(state, record, { unload: false, drain: false, cancelStreams: false });
    },
  };
}
