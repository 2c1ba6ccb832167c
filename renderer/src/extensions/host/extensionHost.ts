// The sandbox host of this renderer document: browser workers, the native
// process service and lifecycle events to every window.
import { emit, invoke } from "../../core/bridge";
import { spawnBrowserSandboxWorker } from "../sandbox/browserSandboxWorker";
import type { HostInfo } from "../sandbox/protocol";
import { ExtensionHostState, type ExtensionHostOptions } from "./hostState";
import type { HostLogEntry } from "./hostLog";
import { ProcessSession } from "./processSession";

export const hostInfoVersion = "1.0.0";

export function defaultHostInfo(uiLanguage?: string): HostInfo {
  const system = typeof navigator !== "undefined" ? navigator.language : "en";
  return { locale: uiLanguage || system || "en", platform: "windows", version: hostInfoVersion };
}

function consoleLog(entry: HostLogEntry): void {
  const text = entry.message ?? `${entry.event ?? "extension.runtime"} ${JSON.stringify(entry.fields ?? {})}`;
  if (entry.kind === "terminal-failure") console.error(text);
  else if (entry.kind === "unavailable" || entry.kind === "degraded" || entry.kind === "safety-rejected")
    console.warn(text);
  else console.debug(text);
}

let shared: ExtensionHostState | undefined;
let sharedSession: ProcessSession | undefined;

// The document's one session with the native process service, shared by the
// sandbox host (closes of calls and instances) and the process host services.
export function getProcessSession(): ProcessSession {
  sharedSession ??= new ProcessSession(
    (command, args) => invoke(command, args),
    (error) =>
      consoleLog({
        kind: "unavailable",
        event: "extension.runtime.unavailable",
        fields: { stage: "worker-heartbeat", cause: String(error) },
      }),
  );
  return sharedSession;
}

// Created on first use; `options` apply only to that first call. The host
// capability handlers and hooks come from the caller (the page's host
// services), so this layer never reaches up into the services built on it.
export function getExtensionHostState(options: Partial<ExtensionHostOptions> = {}): ExtensionHostState {
  shared ??= new ExtensionHostState({
    createWorker: spawnBrowserSandboxWorker,
    logicalProcessors: typeof navigator !== "undefined" ? navigator.hardwareConcurrency : undefined,
    processSession: getProcessSession(),
    emit: (event, payload) => {
      emit(event, payload).catch((error: unknown) =>
        consoleLog({
          kind: "degraded",
          event: "extension.runtime.degraded",
          fields: { stage: "lifecycle-event", cause: String(error) },
        }),
      );
    },
    log: consoleLog,
    ...options,
  });
  return shared;
}
