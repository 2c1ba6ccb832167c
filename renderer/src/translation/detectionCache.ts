import { sha256HexNow } from "../core/sha256";
import type { DerivedCache } from "../core/derived_cache/derivedCache";
import { isValidDetectedLanguage, normalizeLanguage } from "./languageCodes";

export const detectionPolicy = "language-detection@1";
export const maxDetectionEntries = 10_000;

// Made in the caller's turn, so that the lookup leaves before the page renders.
export function detectionCacheKey(identity: unknown): string {
  return `language-detection:${sha256HexNow(JSON.stringify(identity))}`;
}

interface Registration {
  sequence: number;
  signal: AbortSignal;
  answer: Promise<string | null>;
}

// Runs a cache write the detection does not wait for; by default at once. A
// run gives its own, so that its writes follow its services' first answers.
export type CacheWriteTiming = (write: () => void) => void;

const writeNow: CacheWriteTiming = (write) => write();

export interface DetectionCacheDeps {
  cache: DerivedCache | null;
  now: () => number;
  // The key of an identity; SHA-256 unless a test gives its own.
  keyOf?: (identity: unknown) => string | Promise<string>;
  log?: (message: string, fields?: Record<string, unknown>) => void;
}

// Detections keyed by what decides their answer. A detection with the same key
// that is still running is joined rather than run again; a newer one that takes
// over an abandoned key stops the older one from storing.
export class DetectionCache {
  private readonly registrations = new Map<string, Registration>();
  private sequence = 0;

  constructor(private readonly deps: DetectionCacheDeps) {}

  async detect(
    identity: unknown | null,
    signal: AbortSignal,
    detector: () => Promise<string | null>,
    writeWhen: CacheWriteTiming = writeNow,
  ): Promise<string | null> {
    if (identity === null) return detector();
    let key: string;
    try {
      const made = (this.deps.keyOf ?? detectionCacheKey)(identity);
      key = typeof made === "string" ? made : await made;
    } catch (error) {
      this.deps.log?.("language detection cache identity failed; treating as a miss", { error: String(error) });
      return detector();
    }
    const running = this.registrations.get(key);
    if (running && !running.signal.aborted) {
      try {
        return await running.answer;
      } catch (error) {
        if (!running.signal.aborted || signal.aborted) throw error;
        // The owner was stopped; this detection runs on its own below.
      }
    }
    const sequence = ++this.sequence;
    const answer = this.lookupOrRun(key, sequence, detector, writeWhen);
    const registration = { sequence, signal, answer };
    this.registrations.set(key, registration);
    try {
      return await answer;
    } finally {
      if (this.registrations.get(key) === registration) this.registrations.delete(key);
    }
  }

  private async lookupOrRun(
    key: string,
    sequence: number,
    detector: () => Promise<string | null>,
    writeWhen: CacheWriteTiming,
  ): Promise<string | null> {
    const cache = this.deps.cache;
    // The cache is asked in the caller's turn: the run's first native
    // question travels while the page renders the press.
    const reading = cache?.readDerivedCacheEntry(key);
    // Let the registration land before the first await so that joiners find it.
    await Promise.resolve();
    if (cache && reading) {
      const entry = await reading;
      const language = (entry?.payload as { language?: unknown } | null)?.language;
      if (
        entry &&
        entry.entryStatus === "ready" &&
        entry.valueType === "inline_json" &&
        entry.policyId === detectionPolicy &&
        isValidDetectedLanguage(language)
      ) {
        const now = this.deps.now();
        // The access time only orders evictions: the run does not wait for
        // its write (the cache reports its own failures).
        writeWhen(() => void cache.touchDerivedCacheEntry(key, now, now).catch(() => {}));
        return normalizeLanguage(language);
      }
    }
    const detected = await detector();
    if (!isValidDetectedLanguage(detected)) return null;
    const language = normalizeLanguage(detected)!;
    if (cache && this.registrations.get(key)?.sequence === sequence) {
      const now = this.deps.now();
      // Stored for the next run: this one does not wait for the write (the
      // cache reports its own failures). A newer detection of the key that
      // started meanwhile stores instead.
      writeWhen(() => {
        const newer = this.registrations.get(key);
        if (newer && newer.sequence > sequence) return;
        void cache
          .writeDerivedCacheEntry(
            {
              cacheKey: key,
              policyId: detectionPolicy,
              entryStatus: "ready",
              valueType: "inline_json",
              payload: { language },
              storedAtMs: now,
              lastAccessedAtMs: now,
              freshUntilMs: null,
              retainUntilMs: null,
            },
            { maxInlineEntries: maxDetectionEntries },
          )
          .catch(() => {});
      });
    }
    return language;
  }

  runningCount(): number {
    return this.registrations.size;
  }
}
