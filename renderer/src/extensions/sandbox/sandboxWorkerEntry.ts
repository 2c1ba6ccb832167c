// The sandbox worker script as the renderer starts it (a module Web Worker).
import { loadQuickJsEngine } from "./engine";
import { batchedPost } from "./outboundBatch";
import type { WorkerInMessage, WorkerOutMessage } from "./protocol";
import { startSandboxWorker } from "./sandboxWorker";

const scope = self as unknown as {
  postMessage(message: WorkerOutMessage[]): void;
  addEventListener(type: "message", listener: (event: MessageEvent<WorkerInMessage>) => void): void;
};

startSandboxWorker(
  {
    post: batchedPost((batch) => scope.postMessage(batch)),
    onMessage: (handler) => scope.addEventListener("message", (event) => handler(event.data)),
  },
  { loadEngine: loadQuickJsEngine },
);
