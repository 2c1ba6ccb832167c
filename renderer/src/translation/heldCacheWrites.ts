// The writes a run makes only for later runs (its detection's cache entry and
// access time) wait until one of its services has answered, or the run ended:
// sent at once they share the page's thread and the native side with the
// run's own request.
import type { CacheWriteTiming } from "./detectionCache";
import type { PipelineCallbacks } from "./types";

export interface HeldCacheWrites {
  hold: CacheWriteTiming;
  // Runs the held writes; any later write runs at once.
  release(): void;
  // The callbacks, releasing the writes after the first answer they carry
  // (once the page has taken that answer in and rendered it).
  releasingOnAnswer<T extends PipelineCallbacks>(callbacks: T): T;
}

export function heldCacheWrites(): HeldCacheWrites {
  let held: Array<() => void> | null = [];
  const release = () => {
    if (!held) return;
    const writes = held;
    held = null;
    for (const write of writes) write();
  };
  let releasing = false;
  // A task later, not a microtask: the answer's render and its frame go
  // first, and the writes' native calls do not sit between the two.
  const answered = () => {
    if (!held || releasing) return;
    releasing = true;
    setTimeout(release, 0);
  };
  return {
    hold: (write) => {
      if (held) held.push(write);
      else write();
    },
    release,
    // Only the callbacks the caller has: the pipeline picks its road by them.
    releasingOnAnswer: (callbacks) => {
      const { onResultUpdate, onError } = callbacks;
      return {
        ...callbacks,
        onStatus: (id, status) => {
          callbacks.onStatus(id, status);
          if (status !== "loading") answered();
        },
        onResult: (id, block) => {
          callbacks.onResult(id, block);
          answered();
        },
        ...(onResultUpdate
          ? {
              onResultUpdate: (id: string, operation: Parameters<typeof onResultUpdate>[1]) => {
                onResultUpdate(id, operation);
                answered();
              },
            }
          : {}),
        ...(onError
          ? {
              onError: (id: string, failure: Parameters<typeof onError>[1]) => {
                onError(id, failure);
                answered();
              },
            }
          : {}),
      };
    },
  };
}
