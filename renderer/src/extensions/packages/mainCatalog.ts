// The main window's community catalogue: read from the address of the
// setting `extensions.catalogOrigin` over the shell's HTTP service, the last
// good one kept in the derived cache. Without an address it stays idle.
import type { DerivedCache } from "../../core/derived_cache/derivedCache";
import { log } from "../../core/log";
import { readSetting } from "../../core/settingsSchema";
import { type CatalogFetch, CatalogReadError, readRemoteCatalog } from "./catalogRemote";
import { catalogCacheKey, catalogCachePolicy, CatalogStore } from "./catalogStore";
import { BodyTooLargeError, getBytes } from "./packageHttp";

export const fetchCatalogDocument: CatalogFetch = async (url, { timeoutMs, maxBytes }) => {
  try {
    return await getBytes(url, { timeoutMs, maxBytes });
  } catch (error) {
    if (error instanceof BodyTooLargeError) throw new CatalogReadError("invalid_document", error.message);
    throw error;
  }
};

let store: CatalogStore | undefined;

export function startMainCatalog(cache: DerivedCache): CatalogStore {
  store ??= new CatalogStore({
    read: () => readRemoteCatalog(fetchCatalogDocument, readSetting("extensions.catalogOrigin")),
    cache: {
      read: async () => (await cache.readDerivedCacheEntry(catalogCacheKey))?.payload ?? null,
      write: async (catalog) => {
        const now = Date.now();
        return cache.writeDerivedCacheEntry({
          cacheKey: catalogCacheKey,
          policyId: catalogCachePolicy,
          entryStatus: "ready",
          valueType: "inline_json",
          payload: catalog,
          storedAtMs: now,
          lastAccessedAtMs: now,
          freshUntilMs: null,
          retainUntilMs: null,
        });
      },
      remove: async () => void (await cache.deleteDerivedCacheEntry(catalogCacheKey)),
    },
    logUnavailable: (line) => log.unavailable(line),
    logDegraded: (line) => log.degraded(line),
  });
  return store;
}

export const mainCatalog = (): CatalogStore | undefined => store;

// A catalogue is read only where an address is configured.
export const catalogConfigured = () => readSetting("extensions.catalogOrigin").trim() !== "";

const maxIconBytes = 1024 * 1024;
const iconDataUrls = new Map<string, Promise<string | null>>();

function base64Of(bytes: Uint8Array): string {
  let binary = "";
  for (let start = 0; start < bytes.length; start += 0x8000)
    binary += String.fromCharCode(...bytes.subarray(start, start + 0x8000));
  return btoa(binary);
}

// A catalogue entry's picture, fetched once and shown only when its bytes
// are a PNG that hashes to the entry's SHA-256; null otherwise.
export function catalogIconDataUrl(
  icon: { url: string; sha256: string },
  fetch: CatalogFetch = fetchCatalogDocument,
): Promise<string | null> {
  let pending = iconDataUrls.get(`${icon.sha256} ${icon.url}`);
  if (!pending) {
    pending = (async () => {
      try {
        const answer = await fetch(icon.url, { timeoutMs: 15_000, maxBytes: maxIconBytes });
        if (answer.status !== 200) return null;
        const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", answer.bytes as BufferSource));
        const hex = [...digest].map((byte) => byte.toString(16).padStart(2, "0")).join("");
        const png = [0x89, 0x50, 0x4e, 0x47].every((byte, index) => answer.bytes[index] === byte);
        return hex === icon.sha256 && png ? `data:image/png;base64,${base64Of(answer.bytes)}` : null;
      } catch (error) {
        log.degraded("[extensions] catalogue icon not fetched", String((error as Error)?.message ?? error));
        return null;
      }
    })();
    iconDataUrls.set(`${icon.sha256} ${icon.url}`, pending);
  }
  return pending;
}
