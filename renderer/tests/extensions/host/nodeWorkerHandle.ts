// A Node worker thread behind the renderer's worker surface.
import { Worker } from "node:worker_threads";
import type { SandboxWorkerHandle, WorkerInMessage, WorkerOutMessage } from "../../../src/extensions/sandbox/protocol";

export interface NodeWorkerHandle extends SandboxWorkerHandle {
  readonly thread: Worker;
}

export function nodeWorkerHandle(script: URL): NodeWorkerHandle {
  const thread = new Worker(script);
  let terminating = false;
  let failed = false;
  const failureHandlers: Array<(message: string) => void> = [];
  const fail = (message: string) => {
    if (failed || terminating) return;
    failed = true;
    for (const handler of failureHandlers) handler(message);
  };
  thread.on("error", (error: unknown) => fail(error instanceof Error ? error.message : String(error)));
  thread.on("exit", (code) => fail(`worker exited with code ${code}`));
  return {
    thread,
    post: (message: WorkerInMessage) => thread.postMessage(message),
    onMessage: (handler: (message: WorkerOutMessage) => void) => thread.on("message", handler),
    onError: (handler: (message: string) => void) => failureHandlers.push(handler),
    terminate: () => {
      terminating = true;
      void thread.terminate();
    },
  };
}
