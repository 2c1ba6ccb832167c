// Links of the program's own scheme reach the main window: those this start
// was given, and those a later start forwards. A forwarded batch waits in the
// native pending list and is announced; the page takes every waiting batch
// on each announcement and once at start, for what came before it listened.
import { create } from "zustand";
import { invoke, invokePlugin, listen } from "../core/bridge";
import { log } from "../core/log";

export interface DeepLinkHost {
  listenForwarded(handler: () => void): Promise<unknown>;
  // This start's own links, or null when it was given none.
  launchLinks(): Promise<string[] | null>;
  // Every forwarded batch still waiting, oldest first.
  takePending(): Promise<string[][]>;
  deliver(urls: string[]): void;
  degraded(line: string, error: unknown): void;
}

export async function installDeepLinkIntake(host: DeepLinkHost): Promise<void> {
  // One take at a time, so batches are handed over in the order they came.
  let taking: Promise<void> = Promise.resolve();
  const drain = () => {
    taking = taking
      .then(() => host.takePending())
      .then((batches) => {
        for (const batch of batches) if (batch.length > 0) host.deliver(batch);
      })
      .catch((error: unknown) => host.degraded("[deep-link] forwarded links unavailable", error));
    return taking;
  };
  await host.listenForwarded(() => void drain());
  try {
    const own = await host.launchLinks();
    if (own && own.length > 0) host.deliver(own);
  } catch (error) {
    host.degraded("[deep-link] this start's links unavailable", error);
  }
  await drain();
}

// The links handed over so far, oldest first; whatever acts on a link reads them here.
export interface DeepLinkState {
  batches: string[][];
}

export const useDeepLinks = create<DeepLinkState>()(() => ({ batches: [] }));

const strings = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];

export function installMainDeepLinkIntake(): Promise<void> {
  return installDeepLinkIntake({
    listenForwarded: (handler) => listen("deep-link:single-instance-urls", () => handler()),
    launchLinks: async () => {
      const current = await invokePlugin<unknown>("plugin:deep-link|get_current");
      return current === null ? null : strings(current);
    },
    takePending: async () => {
      const batches = await invoke<unknown>("deepLinkTakePendingSingleInstanceUrls");
      return Array.isArray(batches) ? batches.map(strings) : [];
    },
    deliver: (urls) => useDeepLinks.setState((state) => ({ batches: [...state.batches, urls] })),
    degraded: (line, error) => log.degraded(line, error),
  });
}
