// Web sites' icons for display: fetched once by the native side, stored as a
// cache object and recorded in the derived cache, then served from there.
// A refused or failed fetch is remembered for a day, so a page that shows
// many icons does not ask the network again on every render.
import { invoke } from "./bridge";
import { createDerivedCache, type DerivedCache } from "./derived_cache/derivedCache";
import { openClientCacheDatabase } from "./derived_cache/clientCacheDatabase";
import { log } from "./log";

export const siteIconPolicy = "public-remote-image@1";
export const siteIconFetchTimeoutMs = 5000;
const dayMs = 24 * 60 * 60 * 1000;
export const siteIconFreshMs = 7 * dayMs;
export const siteIconRetainMs = 30 * dayMs;
export const siteIconFailureFreshMs = dayMs;

export interface SiteIconFetchResult {
  dataUrl: string;
  byteSize: number;
  contentType: string;
  objectSuffix: string;
}

export interface SiteIconStoreResult {
  localPath: string;
  byteSize: number;
  contentType: string;
  objectSuffix: string;
}

export interface SiteIconDeps {
  prepare(): Promise<string>;
  fetch(requestId: string, url: string, timeoutMs: number): Promise<SiteIconFetchResult>;
  store(cacheKey: string, dataUrl: string): Promise<SiteIconStoreResult>;
  cache: Pick<DerivedCache, "readDerivedCacheEntry" | "writeDerivedCacheEntry" | "touchDerivedCacheEntry">;
  now(): number;
}

// The cache key of an icon URL: its SHA-256 digest in lower-case hexadecimal.
export async function siteIconCacheKey(url: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(url));
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, "0")).join("");
}

// Only web addresses are asked for; anything else has no site icon.
export function isSiteIconUrl(url: unknown): url is string {
  if (typeof url !== "string") return false;
  try {
    const parsed = new URL(url);
    return parsed.protocol === "http:" || parsed.protocol === "https:";
  } catch {
    return false;
  }
}

export class SiteIcons {
  // What this page has shown: the stored icons' pictures by cache key.
  private readonly shown = new Map<string, string>();
  private readonly asking = new Map<string, Promise<string | null>>();

  constructor(private readonly deps: SiteIconDeps) {}

  // A picture of the icon an <img> can show, or null when the site has none
  // that the cache takes. One ask per icon at a time.
  acquire(url: string): Promise<string | null> {
    const running = this.asking.get(url);
    if (running) return running;
    const ask = this.ask(url).finally(() => this.asking.delete(url));
    this.asking.set(url, ask);
    return ask;
  }

  // A picture the page could not show is not served again: the next ask fetches it anew.
  async rejectDisplay(url: string): Promise<void> {
    if (isSiteIconUrl(url)) this.shown.delete(await siteIconCacheKey(url));
  }

  private async ask(url: string): Promise<string | null> {
    if (!isSiteIconUrl(url)) return null;
    const key = await siteIconCacheKey(url);
    const now = this.deps.now();
    const entry = await this.deps.cache.readDerivedCacheEntry(key);
    const fresh = entry && entry.policyId === siteIconPolicy && (entry.freshUntilMs ?? 0) > now;
    if (fresh && entry.entryStatus === "failed") return null;
    const kept = this.shown.get(key);
    if (fresh && entry.valueType === "object_file" && kept) {
      await this.deps.cache.touchDerivedCacheEntry(key, now, now);
      return kept;
    }
    return this.fetchAndStore(url, key, now);
  }

  private async fetchAndStore(url: string, key: string, now: number): Promise<string | null> {
    try {
      const requestId = await this.deps.prepare();
      const fetched = await this.deps.fetch(requestId, url, siteIconFetchTimeoutMs);
      const stored = await this.deps.store(key, fetched.dataUrl);
      await this.deps.cache.writeDerivedCacheEntry({
        cacheKey: key,
        policyId: siteIconPolicy,
        entryStatus: "ready",
        valueType: "object_file",
        object: { byteSize: stored.byteSize, suffix: stored.objectSuffix },
        storedAtMs: now,
        lastAccessedAtMs: now,
        freshUntilMs: now + siteIconFreshMs,
        retainUntilMs: now + siteIconRetainMs,
      });
      this.shown.set(key, fetched.dataUrl);
      return fetched.dataUrl;
    } catch (error) {
      log.degraded("[site-icon] no icon for a site", { kind: kindOf(error) });
      await this.deps.cache.writeDerivedCacheEntry({
        cacheKey: key,
        policyId: siteIconPolicy,
        entryStatus: "failed",
        valueType: "none",
        storedAtMs: now,
        lastAccessedAtMs: now,
        freshUntilMs: now + siteIconFailureFreshMs,
        retainUntilMs: now + siteIconFailureFreshMs,
      });
      return null;
    }
  }
}

function kindOf(error: unknown): string {
  if (error && typeof error === "object" && "kind" in error) return String((error as { kind: unknown }).kind);
  return "unknown";
}

let pageSiteIcons: SiteIcons | undefined;

// The page's one site icon service over the native commands.
export function siteIcons(): SiteIcons {
  pageSiteIcons ??= new SiteIcons({
    prepare: async () => String(await invoke<unknown>("siteIconCachePrepare")),
    fetch: (requestId, url, timeoutMs) => invoke("siteIconCacheFetch", { requestId, url, timeoutMs }),
    store: (cacheKey, dataUrl) => invoke("siteIconCacheStore", { cacheKey, dataUrl }),
    cache: createDerivedCache({
      open: openClientCacheDatabase,
      logDegraded: (message, fields) => log.degraded(message, fields ?? {}),
      logRecovered: (message, fields) => log.recovered(message, fields ?? {}),
    }),
    now: () => Date.now(),
  });
  return pageSiteIcons;
}
