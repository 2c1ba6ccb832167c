import { describe, expect, it } from "vitest";
import type { DerivedCacheEntry, DerivedCacheEntryInput } from "../../src/core/derived_cache/cacheEntry";
import {
  SiteIcons,
  siteIconCacheKey,
  siteIconFailureFreshMs,
  siteIconFetchTimeoutMs,
  siteIconPolicy,
} from "../../src/core/siteIcons";

const png = "data:image/png;base64,iVBORw0KGgo=";

// The native commands and the derived cache, in memory; the store holds what
// was stored, and a fetch answers from `answers` by URL.
function world(answers: Record<string, { dataUrl: string } | { kind: string }>) {
  const fetched: Array<{ url: string; timeoutMs: number }> = [];
  const stored = new Map<string, string>();
  const entries = new Map<string, DerivedCacheEntry>();
  let now = 1_700_000_000_000;
  let ids = 0;
  const icons = new SiteIcons({
    prepare: async () => `request-${++ids}`,
    fetch: async (_id, url, timeoutMs) => {
      fetched.push({ url, timeoutMs });
      const answer = answers[url];
      if (!answer || "kind" in answer) throw answer ?? { kind: "network" };
      return { dataUrl: answer.dataUrl, byteSize: 8, contentType: "image/png", objectSuffix: "png" };
    },
    store: async (cacheKey, dataUrl) => {
      stored.set(cacheKey, dataUrl);
      return {
        localPath: `/cache/objects/${cacheKey}.png`,
        byteSize: 8,
        contentType: "image/png",
        objectSuffix: "png",
      };
    },
    cache: {
      readDerivedCacheEntry: async (key) => entries.get(key) ?? null,
      touchDerivedCacheEntry: async (key, accessedAtMs) => {
        const entry = entries.get(key);
        if (entry) entry.lastAccessedAtMs = accessedAtMs;
        return entry !== undefined;
      },
      writeDerivedCacheEntry: async (entry: DerivedCacheEntryInput) => {
        entries.set(entry.cacheKey, {
          ...entry,
          object: entry.object ?? null,
          payload: entry.payload ?? null,
        } as DerivedCacheEntry);
        return true;
      },
    },
    now: () => now,
  });
  return { icons, fetched, stored, entries, later: (ms: number) => (now += ms), now: () => now };
}

describe("site icons", () => {
  it("keys an icon by the SHA-256 of its URL in lower-case hexadecimal", async () => {
    const key = await siteIconCacheKey("abc");
    expect(key).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  });

  it("fetches an icon once, stores it as an object entry and serves the next ask from the store", async () => {
    const url = "http://127.0.0.1:8000/favicon.png";
    const { icons, fetched, stored, entries, later, now } = world({ [url]: { dataUrl: png } });
    const [first, same] = await Promise.all([icons.acquire(url), icons.acquire(url)]);
    expect(first).toBe(png);
    expect(same).toBe(png);
    later(60_000);
    expect(await icons.acquire(url)).toBe(png);
    expect(fetched).toEqual([{ url, timeoutMs: siteIconFetchTimeoutMs }]);
    expect(entries.get(await siteIconCacheKey(url))?.lastAccessedAtMs).toBe(now());
    const key = await siteIconCacheKey(url);
    expect(stored.get(key)).toBe(png);
    expect(entries.get(key)).toMatchObject({
      policyId: siteIconPolicy,
      entryStatus: "ready",
      valueType: "object_file",
      object: { byteSize: 8, suffix: "png" },
    });
  });

  it("remembers a refused icon for a day, then asks again", async () => {
    const url = "https://example.com/favicon.ico";
    const { icons, fetched, entries, later } = world({ [url]: { kind: "unsupportedContentType" } });
    expect(await icons.acquire(url)).toBeNull();
    expect(entries.get(await siteIconCacheKey(url))).toMatchObject({ entryStatus: "failed", valueType: "none" });
    expect(await icons.acquire(url)).toBeNull();
    expect(fetched).toHaveLength(1);
    later(siteIconFailureFreshMs + 1);
    expect(await icons.acquire(url)).toBeNull();
    expect(fetched).toHaveLength(2);
  });

  it("fetches again an icon the page could not show, and only that one", async () => {
    const shown = "http://127.0.0.1:8000/a.png";
    const broken = "http://127.0.0.1:8000/b.png";
    const { icons, fetched } = world({ [shown]: { dataUrl: png }, [broken]: { dataUrl: png } });
    await icons.acquire(shown);
    await icons.acquire(broken);
    await icons.rejectDisplay(broken);
    await icons.rejectDisplay("not a url");
    expect(await icons.acquire(shown)).toBe(png);
    expect(await icons.acquire(broken)).toBe(png);
    expect(fetched.map((ask) => ask.url)).toEqual([shown, broken, broken]);
  });

  it("asks for web addresses only", async () => {
    const { icons, fetched } = world({});
    for (const url of ["file:///etc/passwd", "ftp://example.com/x.ico", "not a url", "./icon.svg"]) {
      expect(await icons.acquire(url)).toBeNull();
    }
    expect(fetched).toEqual([]);
  });
});
