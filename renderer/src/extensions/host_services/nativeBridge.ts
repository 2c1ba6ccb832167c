// The two ways host services reach the native side; the page passes the core
// bridge, tests pass fakes.
import type { CommandKey } from "../../core/bridge";

export type NativeInvoke = (key: CommandKey, args?: Record<string, unknown>) => Promise<unknown>;
export type PluginInvoke = (name: `plugin:${string}|${string}`, args?: Record<string, unknown>) => Promise<unknown>;

// Time of the host services; tests drive it with fake timers.
export interface HostClock {
  now(): number;
}

export const systemClock: HostClock = { now: () => Date.now() };
