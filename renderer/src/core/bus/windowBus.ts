// This window's bus: one per document, named after the window it runs in.
import { hasShellBridge, invoke } from "../bridge";
import { hasText, t } from "../i18n/textCatalogue";
import { CommandBus, type BusCommandDefinition, type BusTransport, type ExecuteOptions } from "./commandBus";
import { nativeBusTransport } from "./nativeBusTransport";

let bus: CommandBus | undefined;

// Outside the shell (a page opened on its own) nothing is there to answer.
const detachedTransport: BusTransport = {
  send: () => Promise.reject(new Error("the command bus needs the shell")),
  spendProof: () => Promise.resolve(false),
  subscribe: () => Promise.resolve(() => {}),
};

export function initCommandBus(windowName: string, transport?: BusTransport): CommandBus {
  bus?.disconnect();
  bus = new CommandBus(windowName, transport ?? (hasShellBridge() ? nativeBusTransport : detachedTransport));
  return bus;
}

export function commandBus(): CommandBus {
  if (!bus) throw new Error("the command bus has not been set up in this window");
  return bus;
}

export const hasCommandBus = () => bus !== undefined;

export function executeBusCommand<T = unknown>(id: string, args?: unknown, options?: ExecuteOptions): Promise<T> {
  try {
    return commandBus().execute<T>(id, args, options);
  } catch (error) {
    return Promise.reject(error);
  }
}

export const initCrossWindow = () => commandBus().connect();

export function getInFlightRpcSnapshot() {
  return bus ? bus.inFlight() : { count: 0, entries: [] };
}

// The native catalogue's record of one bus command; it is listed, not served
// over any transport.
export function catalogueRecord(definition: BusCommandDefinition, windowName: string): Record<string, unknown> {
  const key = definition.descriptionKey ?? `commands.${definition.id}`;
  const effect = definition.effect ?? (definition.destructive ? "write" : "read");
  return {
    id: definition.id,
    title: definition.id,
    domain: definition.id.split(".")[0] ?? definition.id,
    kind: definition.destructive || definition.sensitive === false || effect !== "read" ? "mutation" : "query",
    target: windowName,
    effect,
    security: definition.sensitive || definition.destructive ? "sensitive" : "normal",
    internal: true,
    description: hasText(key) ? t(key) : key,
    labels: definition.destructive ? ["destructive"] : [],
    transport: [],
  };
}

export async function syncCommandsToNative(): Promise<void> {
  const current = commandBus();
  const records = current.list().map((definition) => catalogueRecord(definition, current.windowName));
  await invoke("localCommandSyncCommands", { commands: records });
}
