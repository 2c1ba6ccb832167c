// The community catalogue as the pages see it: the last good one from the
// derived cache at once, then the remote one; a failure never takes away a
// catalogue already shown, it only marks it stale.
import { type Catalog, isCatalog } from "./catalogEntries";
import { CatalogReadError } from "./catalogRemote";

export type CatalogErrorCode = "unavailable" | "invalid_remote" | "unexpected" | "persistence_failed";

export type CatalogState =
  | { status: "idle" }
  | { status: "loading" }
  | { status: "ready"; catalog: Catalog; refreshing: boolean; stale: boolean; errorCode?: CatalogErrorCode }
  | { status: "error"; errorCode: CatalogErrorCode };

export interface CatalogDebugState {
  status: "not-connected" | "loading" | "ready" | "error";
  itemCount: number;
  ready: boolean;
}

export const catalogCacheKey = "extension-catalog-current@1";
export const catalogCachePolicy = "validated-last-good-json@1";

export interface CatalogStoreDeps {
  // The remote catalogue; fails with a CatalogReadError.
  read(): Promise<Catalog>;
  cache: {
    read(): Promise<unknown | null>;
    write(catalog: Catalog): Promise<boolean>;
    remove(): Promise<void>;
  };
  logUnavailable(line: string): void;
  logDegraded(line: string): void;
}

export function errorCodeOf(error: unknown): CatalogErrorCode {
  if (!(error instanceof CatalogReadError)) return "unexpected";
  switch (error.code) {
    case "http_error":
    case "network_unavailable":
      return "unavailable";
    case "invalid_base":
      return "unexpected";
    default:
      return "invalid_remote";
  }
}

export class CatalogStore {
  private state: CatalogState = { status: "idle" };
  private readonly listeners = new Set<() => void>();
  private activation: Promise<void> | undefined;
  private running: Promise<void> | undefined;

  constructor(private readonly deps: CatalogStoreDeps) {}

  getSnapshot = (): CatalogState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  debugState(): CatalogDebugState {
    const state = this.state;
    return {
      status: state.status === "idle" ? "not-connected" : state.status,
      itemCount: state.status === "ready" ? state.catalog.entries.length : 0,
      ready: state.status === "ready",
    };
  }

  // Once: the cached catalogue shown while the remote one is read.
  activate(): Promise<void> {
    this.activation ??= (async () => {
      const cached = await this.deps.cache.read().catch(() => null);
      if (cached !== null && isCatalog(cached))
        this.set({ status: "ready", catalog: cached, refreshing: true, stale: false });
      else if (cached !== null) await this.deps.cache.remove().catch(() => {});
      await this.refresh();
    })();
    return this.activation;
  }

  // One at a time; a call while one runs shares it.
  refresh(): Promise<void> {
    this.running ??= this.load().finally(() => {
      this.running = undefined;
    });
    return this.running;
  }

  private async load(): Promise<void> {
    const shown = this.state.status === "ready" ? this.state.catalog : undefined;
    this.set(shown ? { status: "ready", catalog: shown, refreshing: true, stale: false } : { status: "loading" });
    let catalog: Catalog;
    try {
      catalog = await this.deps.read();
      if (shown && catalog.revision < shown.revision)
        throw new CatalogReadError("regression", `revision ${catalog.revision} is older than ${shown.revision}`);
    } catch (error) {
      const errorCode = errorCodeOf(error);
      const detail = String((error as Error)?.message ?? error);
      if (shown) {
        this.deps.logDegraded(`[extensions] catalogue not refreshed code=${errorCode} ${detail}`);
        this.set({ status: "ready", catalog: shown, refreshing: false, stale: true, errorCode });
      } else {
        this.deps.logUnavailable(`[extensions] catalogue unavailable code=${errorCode} ${detail}`);
        this.set({ status: "error", errorCode });
      }
      return;
    }
    const stored = await this.deps.cache.write(catalog).catch(() => false);
    if (!stored) this.deps.logDegraded("[extensions] catalogue not kept in the cache");
    this.set({
      status: "ready",
      catalog,
      refreshing: false,
      stale: false,
      ...(stored ? {} : { errorCode: "persistence_failed" as const }),
    });
  }

  private set(state: CatalogState): void {
    this.state = state;
    for (const listener of [...this.listeners]) listener();
  }
}
