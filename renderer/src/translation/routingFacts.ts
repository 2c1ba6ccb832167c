// Where a window's routing conditions read the world: the foreground
// browser's context from the native side, and the usage records of
// rate-limited capability instances in the machine-local store. One of each
// per window, so every condition of a run shares one browser answer.
import { invoke } from "../core/bridge";
import { localStore } from "../core/stores";
import { BrowserContextSource } from "./browserContext";
import { UsageRecorder } from "./usageLimits";

let browserContext: BrowserContextSource | undefined;
let usage: UsageRecorder | undefined;

export function windowBrowserContext(): BrowserContextSource {
  browserContext ??= new BrowserContextSource(() => invoke("getBrowserContext"));
  return browserContext;
}

export function windowUsageRecorder(): UsageRecorder {
  usage ??= new UsageRecorder({
    get: async (key) => {
      await localStore.open();
      return localStore.get(key);
    },
    set: async (key, value) => {
      await localStore.open();
      await localStore.set(key, value);
    },
  });
  return usage;
}
