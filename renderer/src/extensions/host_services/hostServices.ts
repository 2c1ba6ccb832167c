// The host capability handlers the instance host dispatches to, built over
// the native commands. Services whose backing is not given stay out of the
// table, so the host answers its capability error for them.
import { silentLog, type HostLog } from "../host/hostLog";
import type { HostRpcHandlerTable, HostRpcRequest, HostServiceHooks } from "../host/hostRpcHandlers";
import type { AudioPlatform } from "./audioPlatform";
import { AudioService } from "./audioService";
import { DataFiles } from "./dataFiles";
import { DebugTraceRecorder, type DebugTrace } from "./debugTrace";
import { ExternalUrlOpenError, validateExternalUrl } from "./externalUrl";
import { HttpService } from "./httpService";
import { HttpTransport } from "./httpTransport";
import { KvStore, storageQuotaBytes } from "./kvStore";
import { processMethods, ProcessService } from "./processService";
import { systemClock, type HostClock, type NativeInvoke, type PluginInvoke } from "./nativeBridge";
import { SqlConnections } from "./sqlConnections";
import type { SqlConnector, SqlStatements } from "./sqlStatements";
import type { LogMessage } from "../sandbox/protocol";
import type { ProcessSession } from "../host/processSession";

export interface HostServiceDeps {
  native: NativeInvoke;
  plugin: PluginInvoke;
  // The client database, home of `extension_kv`; without it storage.* is not offered.
  clientDatabase?: SqlStatements;
  // Opens a connection of the renderer's SQLite access; without it db.* is not offered.
  connectSql?: SqlConnector;
  // Speech, media and PCM output; without it audio.* and platform.ttsVoices are not offered.
  audio?: AudioPlatform;
  // The renderer's session with the native process service; without it process.* is not offered.
  processSession?: ProcessSession;
  log?: HostLog;
  clock?: HostClock;
}

export interface HostServices {
  handlers: HostRpcHandlerTable;
  hooks: HostServiceHooks;
  http: HttpService;
  kv: KvStore | null;
  files: DataFiles;
  sql: SqlConnections | null;
  audio: AudioService | null;
  // True when `extraBytes` more still fit the instance's storage quota.
  checkStorageQuota(instanceId: string, extraBytes: number): Promise<boolean>;
  purgeExpired(): Promise<number>;
  // One trace at a time per instance host: its VM logs and HTTP exchanges.
  beginDebugTrace(host: TracedHost): void;
  endDebugTrace(instanceId: string): DebugTrace | null;
}

// What tracing needs of an instance host.
export interface TracedHost {
  readonly instanceId: string;
  onLog(listener: (message: LogMessage) => void): () => void;
}

const storageMethods = ["get", "getMany", "set", "delete", "list", "clear", "getQuota"] as const;
const fileMethods = [
  "stat",
  "realpath",
  "readFile",
  "readTextFile",
  "readDirectory",
  "writeFile",
  "writeTextFile",
  "createDirectory",
  "delete",
  "rename",
  "copy",
] as const;

function clipboardText(params: unknown): string {
  const value =
    typeof params === "string"
      ? params
      : Array.isArray(params)
        ? params[0]
        : (params as { text?: unknown } | null)?.text;
  if (typeof value !== "string") throw new Error("clipboard.write text must be a string");
  return value;
}

export function createHostServices(deps: HostServiceDeps): HostServices {
  const log = deps.log ?? silentLog;
  const clock = deps.clock ?? systemClock;
  const traces = new DebugTraceRecorder(() => clock.now());
  const traceListeners = new Map<string, () => void>();
  const http = new HttpService(new HttpTransport(deps.native, deps.plugin), log, clock, traces);
  // One quota covers the key/value rows and the data folder of an instance.
  const checkStorageQuota = async (instanceId: string, extraBytes: number): Promise<boolean> => {
    if (kv) return kv.checkQuota(instanceId, extraBytes);
    const folder = await files.dataDirSize(instanceId).catch(() => 0);
    return folder + extraBytes <= storageQuotaBytes;
  };
  const files = new DataFiles(deps.native, checkStorageQuota);
  const kv = deps.clientDatabase
    ? new KvStore(deps.clientDatabase, (instanceId) => files.dataDirSize(instanceId), clock)
    : null;
  const sql = deps.connectSql ? new SqlConnections(deps.native, deps.connectSql) : null;
  const audio = deps.audio ? new AudioService(deps.audio, deps.native, log) : null;

  const handlers: HostRpcHandlerTable = {
    "http.request": (rpc) => http.request(rpc),
    "http.body.read": (rpc) => http.readBody(rpc),
    "http.body.cancel": (rpc) => http.cancelBody(rpc),
    "clipboard.read": () => deps.native("readClipboard"),
    "clipboard.write": async (rpc) => {
      await deps.native("writeClipboard", { text: clipboardText(rpc.params) });
      return null;
    },
    openURL: async (rpc) => {
      const url = validateExternalUrl((rpc.params as { url?: unknown } | null)?.url ?? rpc.params, rpc.permissions);
      try {
        await deps.native("openExternalUrl", { url });
      } catch {
        throw new ExternalUrlOpenError("External URL could not be opened.", "open-failed");
      }
      return null;
    },
  };
  const table = handlers as Record<string, (rpc: HostRpcRequest) => Promise<unknown>>;
  for (const name of fileMethods) table[`files.${name}`] = (rpc) => files.handle(rpc.instanceId, name, rpc.params);
  if (kv) {
    const store = kv;
    for (const name of storageMethods)
      table[`storage.${name}`] = (rpc) => store.handle(rpc.instanceId, name, rpc.params);
  }
  if (audio) {
    handlers["audio.play"] = (rpc) => audio.play(rpc);
    for (const name of ["open", "chunk", "end", "abort"]) table[`audio.stream.${name}`] = (rpc) => audio.stream(rpc);
    handlers["platform.ttsVoices"] = () => audio.voices();
  }
  if (deps.processSession) {
    const processes = new ProcessService(deps.native, deps.processSession, log, clock);
    for (const method of processMethods) table[method] = (rpc) => processes.handle(method, rpc);
  }
  if (sql) {
    handlers["db.query"] = (rpc) => sql.query(rpc.instanceId, rpc.params);
    handlers["db.execute"] = (rpc) => sql.execute(rpc.instanceId, rpc.params);
  }

  const hooks: HostServiceHooks = {
    onCallEnded(instanceId, callId) {
      audio?.onCallEnded(instanceId, callId);
    },
    onInstanceReleased(instanceId) {
      http.bodies.releaseInstance(instanceId);
      files.releaseInstance(instanceId);
      void sql?.closeInstance(instanceId);
    },
    onInstanceEvicted(instanceId) {
      void sql?.closeInstance(instanceId);
    },
    holdsUnreadBody: (instanceId) => http.bodies.holdsBodyOf(instanceId),
  };

  return {
    handlers,
    hooks,
    http,
    kv,
    files,
    sql,
    audio,
    checkStorageQuota,
    purgeExpired: () => (kv ? kv.purgeExpired() : Promise.resolve(0)),
    beginDebugTrace(host) {
      traces.begin(host.instanceId);
      traceListeners.set(
        host.instanceId,
        host.onLog((message) => traces.recordLog(host.instanceId, message)),
      );
    },
    endDebugTrace(instanceId) {
      traceListeners.get(instanceId)?.();
      traceListeners.delete(instanceId);
      return traces.end(instanceId);
    },
  };
}
