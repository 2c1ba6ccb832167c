// The page's host services over the core bridge, made once per document.
import { invoke, invokePlugin } from "../../core/bridge";
import { getProcessSession } from "../host/extensionHost";
import type { HostLog } from "../host/hostLog";
import { browserAudioPlatform } from "./browserAudio";
import { createHostServices, type HostServiceDeps, type HostServices } from "./hostServices";

let shared: HostServices | undefined;

// `extra` applies only to the first call: the page's database client, once it
// has one, passes the client database and the SQLite connector here.
export function getDefaultHostServices(log: HostLog, extra: Partial<HostServiceDeps> = {}): HostServices {
  shared ??= createHostServices({
    native: (key, args) => invoke(key, args),
    plugin: (name, args) => invokePlugin(name, args),
    audio: browserAudioPlatform(),
    processSession: getProcessSession(),
    log,
    ...extra,
  });
  return shared;
}
