// Builds a host state over real worker threads running the protocol fixture.
import { buildExtensionMetadata } from "../../../src/extensions/model/metadata";
import type { ExtensionManifest } from "../../../src/extensions/model/manifest";
import { ExtensionHostState, type ExtensionHostOptions } from "../../../src/extensions/host/hostState";
import { ExtensionInstanceHost } from "../../../src/extensions/host/instanceHost";
import type { HostLogEntry } from "../../../src/extensions/host/hostLog";
import type { OperationFailureRecord } from "../../../src/extensions/host/outcomeRecords";
import { nodeWorkerHandle, type NodeWorkerHandle } from "./nodeWorkerHandle";

const fixture = new URL("./fixtures/protocolWorker.mjs", import.meta.url);

export interface Harness {
  state: ExtensionHostState;
  workers: NodeWorkerHandle[];
  events: Array<[string, unknown]>;
  logs: HostLogEntry[];
  failures: OperationFailureRecord[];
  instance(name: string, source: string, manifest?: Partial<ExtensionManifest>): ExtensionInstanceHost;
  close(): Promise<void>;
}

export const defaultManifest: ExtensionManifest = {
  id: "demo",
  manifestVersion: 1,
  name: "Demo",
  version: "1.0.0",
  capabilities: [
    { id: "echo", output: "text", input: "text" },
    { id: "shape", output: "translation-result" },
    { id: "stream", output: "text" },
    { id: "ocr", kind: "ocr", output: "ocr-result", resultLayout: "spatial-text" },
  ],
};

// Script text: the handler bodies as given, each receiving ctx.
export function script(capabilities: Record<string, string>, extra = ""): string {
  const entries = Object.entries(capabilities)
    .map(([id, body]) => `${JSON.stringify(id)}: ${body}`)
    .join(",\n");
  return `defineExtension({ id: "demo" }, { ${extra} capabilities: { ${entries} } });`;
}

export function createHarness(options: Partial<ExtensionHostOptions> = {}): Harness {
  const workers: NodeWorkerHandle[] = [];
  const events: Array<[string, unknown]> = [];
  const logs: HostLogEntry[] = [];
  const failures: OperationFailureRecord[] = [];
  const state = new ExtensionHostState({
    logicalProcessors: 8,
    createWorker: () => {
      const handle = nodeWorkerHandle(fixture);
      workers.push(handle);
      return handle;
    },
    emit: (event, payload) => events.push([event, payload]),
    log: (entry) => logs.push(entry),
    reportOperationFailure: (record) => failures.push(record),
    ...options,
  });
  return {
    state,
    workers,
    events,
    logs,
    failures,
    instance(name, source, manifest = {}) {
      const extensionId = "extension:official/velquist.demo";
      return new ExtensionInstanceHost(state, {
        extensionId,
        instanceId: `${extensionId}#${name}`,
        source,
        config: {},
        host: { locale: "en", platform: "windows", version: "1.0.0" },
        metadata: buildExtensionMetadata(extensionId, { ...defaultManifest, ...manifest }),
        persistent: true,
      });
    },
    async close() {
      await Promise.all(workers.map((worker) => worker.thread.terminate()));
    },
  };
}

// Resolves when the instance's VM reports a log line whose first argument matches.
export function nextLog(host: ExtensionInstanceHost, first: string): Promise<unknown[]> {
  return new Promise((resolve) => {
    const stop = host.onLog((message) => {
      if (message.args[0] === first) {
        stop();
        resolve(message.args);
      }
    });
  });
}
