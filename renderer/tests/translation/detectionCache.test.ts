import { describe, expect, it } from "vitest";
import type { DerivedCache } from "../../src/core/derived_cache/derivedCache";
import { DetectionCache, detectionCacheKey, detectionPolicy } from "../../src/translation/detectionCache";

// A cache that holds one ready detection and whose access-time writes never
// finish unless the test lets them.
function cacheWithOneDetection(language: string) {
  const touches: Array<{ key: string; at: number }> = [];
  let finishTouches: (() => void) | undefined;
  const touchesDone = new Promise<void>((done) => (finishTouches = done));
  const cache = {
    readDerivedCacheEntry: async (cacheKey: string) => ({
      cacheKey,
      entryStatus: "ready",
      valueType: "inline_json",
      policyId: detectionPolicy,
      payload: { language },
      object: null,
      storedAtMs: 1,
      lastAccessedAtMs: 1,
      freshUntilMs: null,
      retainUntilMs: null,
    }),
    touchDerivedCacheEntry: async (key: string, at: number) => {
      touches.push({ key, at });
      await touchesDone;
      return true;
    },
  } as unknown as DerivedCache;
  return { cache, touches, finishTouches: () => finishTouches?.() };
}

describe("language detection cache", () => {
  it("answers a hit without waiting for the access time to be written, and still writes it", async () => {
    const { cache, touches, finishTouches } = cacheWithOneDetection("fr");
    const detections = new DetectionCache({ cache, now: () => 42, keyOf: async () => "language-detection:k" });
    let detectorRan = false;
    const answer = await detections.detect({ text: "Bonjour" }, new AbortController().signal, async () => {
      detectorRan = true;
      return "de";
    });
    expect(answer).toBe("fr");
    expect(detectorRan).toBe(false);
    expect(touches).toEqual([{ key: "language-detection:k", at: 42 }]);
    finishTouches();
  });

  it("a failing access-time write does not fail the detection", async () => {
    const { cache } = cacheWithOneDetection("fr");
    (cache as { touchDerivedCacheEntry: unknown }).touchDerivedCacheEntry = () =>
      Promise.reject(new Error("disk gone"));
    const detections = new DetectionCache({ cache, now: () => 42, keyOf: async () => "language-detection:k" });
    await expect(detections.detect({ text: "Bonjour" }, new AbortController().signal, async () => "de")).resolves.toBe(
      "fr",
    );
  });

  it("answers a miss without waiting for its entry to be stored, and stores it; a failing store fails nothing", async () => {
    for (const failing of [false, true]) {
      const writes: Array<{ cacheKey: string; payload: unknown; policyId: string }> = [];
      let finishWrite: (() => void) | undefined;
      const cache = {
        readDerivedCacheEntry: async () => null,
        writeDerivedCacheEntry: (entry: { cacheKey: string; payload: unknown; policyId: string }) => {
          writes.push(entry);
          return failing
            ? Promise.reject(new Error("disk gone"))
            : new Promise<boolean>((done) => (finishWrite = () => done(true)));
        },
      } as unknown as DerivedCache;
      const detections = new DetectionCache({ cache, now: () => 42, keyOf: async () => "language-detection:k" });
      const answer = await detections.detect({ text: "Bonjour" }, new AbortController().signal, async () => "fr");
      expect(answer, `failing ${failing}`).toBe("fr");
      expect(writes, `failing ${failing}`).toMatchObject([
        { cacheKey: "language-detection:k", policyId: detectionPolicy, payload: { language: "fr" } },
      ]);
      finishWrite?.();
    }
  });

  it("asks the cache in the caller's own turn, with the identity's key", async () => {
    const { cache, finishTouches } = cacheWithOneDetection("fr");
    const asked: string[] = [];
    const read = cache.readDerivedCacheEntry.bind(cache);
    cache.readDerivedCacheEntry = (key, report) => {
      asked.push(key);
      return read(key, report);
    };
    const detections = new DetectionCache({ cache, now: () => 42 });
    const identity = { provider: "host:language-detection:windows-els", platform: "windows", text: "Bonjour" };
    const answer = detections.detect(identity, new AbortController().signal, async () => "de");
    // Before any await: the page renders the press after this turn, the lookup leaves before that.
    expect(asked).toEqual([detectionCacheKey(identity)]);
    expect(detectionCacheKey(identity)).toMatch(/^language-detection:[0-9a-f]{64}$/);
    expect(await answer).toBe("fr");
    finishTouches();
  });

  it("holds its writes for the caller's timing; a newer detection of the key stores instead of an overtaken one", async () => {
    const writes: Array<{ payload: unknown }> = [];
    const cache = {
      readDerivedCacheEntry: async () => null,
      writeDerivedCacheEntry: async (entry: { payload: unknown }) => {
        writes.push(entry);
        return true;
      },
    } as unknown as DerivedCache;
    const detections = new DetectionCache({ cache, now: () => 42, keyOf: () => "language-detection:k" });
    const held: Array<() => void> = [];
    const hold = (write: () => void) => held.push(write);
    expect(await detections.detect({ text: "Hallo" }, new AbortController().signal, async () => "de", hold)).toBe("de");
    expect(writes).toEqual([]);
    expect(held).toHaveLength(1);
    // A newer detection of the same key is running when the held write is let go.
    let finishNewer: ((language: string) => void) | undefined;
    const newer = detections.detect(
      { text: "Hallo" },
      new AbortController().signal,
      () => new Promise<string>((done) => (finishNewer = done)),
    );
    await Promise.resolve();
    await Promise.resolve();
    held[0]!();
    expect(writes).toEqual([]);
    finishNewer?.("nl");
    expect(await newer).toBe("nl");
    expect(writes).toMatchObject([{ payload: { language: "nl" } }]);
  });
});
