// The sandbox worker script as the renderer starts it (a module Web Worker).
import { loadQuickJsEngine } from "./engine";
import type { WorkerInMessage, WorkerOutMessage } from "./protocol";
import { startSandboxWorker } from "./sandboxWorker";

const scope = self as unknown as {
  postMessage(message: WorkerOutMessage): void;
  addEventListener(type: "message", listener: (event: MessageEvent<WorkerInMessage>) => void): void;
};

startSandboxWorker(
  {
    post: (message) => scope.postMessage(message),
    onMessage: (handler) => scope.addEventListener("message", (event) => handler(event.data)),
  },
  { loadEngine: loadQuickJsEngine },
);
