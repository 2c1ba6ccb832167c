// The sandbox worker script as a Node worker thread (tests and benchmarks).
import { parentPort } from "node:worker_threads";
import { loadQuickJsEngine } from "./engine";
import { nodeWorkerPort } from "./nodeSandboxWorker";
import { startSandboxWorker } from "./sandboxWorker";

if (!parentPort) throw new Error("the sandbox worker must run as a worker thread");
startSandboxWorker(nodeWorkerPort(parentPort), { loadEngine: loadQuickJsEngine });
