import { commands, type CommandMap } from "./commandMap";

export type EventHandler<T> = (event: { event: string; id: number; payload: T }) => void;
export type Unlisten = () => Promise<void>;

interface ShellInternals {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: EventHandler<unknown>): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;
  started?(): Promise<void>;
}

const internalsName = "__VELQUIST_INTERNALS__";

function internals(): ShellInternals | undefined {
  const value = (window as unknown as Record<string, unknown>)[internalsName];
  return value && typeof value === "object" ? (value as ShellInternals) : undefined;
}

export function hasShellBridge(): boolean {
  return typeof window !== "undefined" && internals() !== undefined;
}

function bridge(): ShellInternals {
  const found = typeof window === "undefined" ? undefined : internals();
  if (!found) throw new Error("the shell's IPC bridge is not available");
  return found;
}

export type CommandKey = keyof CommandMap;

// A call to the native side that has not been answered yet, for the heartbeats.
export interface InFlightCall {
  readonly id: number;
  readonly stage: string;
  readonly startedAtMs: number;
}

const inFlight = new Map<number, InFlightCall>();
let nextCallId = 1;

export function inFlightCalls(): InFlightCall[] {
  return [...inFlight.values()];
}

function tracked<T>(stage: string, call: () => Promise<T>): Promise<T> {
  const id = nextCallId++;
  inFlight.set(id, { id, stage, startedAtMs: performance.now() });
  let pending: Promise<T>;
  try {
    pending = call();
  } catch (error) {
    pending = Promise.reject(error);
  }
  return pending.finally(() => inFlight.delete(id));
}

// Invokes a native command by its map key; never by free text.
export function invoke<T = unknown>(key: CommandKey, args?: Record<string, unknown>): Promise<T> {
  return tracked(commands[key], () => bridge().invoke(commands[key], args ?? {}) as Promise<T>);
}

// Shell plugin commands ("plugin:<name>|<command>") go by their full name.
export function invokePlugin<T = unknown>(
  name: `plugin:${string}|${string}`,
  args?: Record<string, unknown>,
): Promise<T> {
  return tracked(name, () => bridge().invoke(name, args ?? {}) as Promise<T>);
}

export function listen<T>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  try {
    return bridge().listen(event, handler as EventHandler<unknown>);
  } catch (error) {
    return Promise.reject(error);
  }
}

export function emit(event: string, payload?: unknown): Promise<void> {
  try {
    return bridge().emit(event, payload);
  } catch (error) {
    return Promise.reject(error);
  }
}

// The page's start is over: the port sets up what it left out of the start.
export function reportPageStarted(): void {
  const found = typeof window === "undefined" ? undefined : internals();
  void found?.started?.();
}
