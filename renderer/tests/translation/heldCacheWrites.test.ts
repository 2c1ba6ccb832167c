import { describe, expect, it } from "vitest";
import { heldCacheWrites } from "../../src/translation/heldCacheWrites";
import type { PipelineCallbacks } from "../../src/translation/types";

const quiet: PipelineCallbacks = { onStatus: () => {}, onResult: () => {} };
const microtasks = async (count: number) => {
  for (let i = 0; i < count; i += 1) await Promise.resolve();
};
const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("a run's held cache writes", () => {
  const answers: Array<{ name: string; answer: (callbacks: PipelineCallbacks) => void }> = [
    { name: "a result", answer: (callbacks) => callbacks.onResult("a", { type: "text", text: "Hallo" }) },
    { name: "an ending status", answer: (callbacks) => callbacks.onStatus("a", "done") },
  ];
  it.each(answers)(
    "wait after $name until the page's own work of that turn is done, then run once",
    async ({ answer }) => {
      const writes: string[] = [];
      const held = heldCacheWrites();
      held.hold(() => writes.push("detection"));
      const callbacks = held.releasingOnAnswer(quiet);
      callbacks.onStatus("a", "loading");
      await nextTask();
      expect(writes).toEqual([]);
      answer(callbacks);
      answer(callbacks);
      // The answer's render runs in the microtasks after it: the writes are not among them.
      await microtasks(10);
      expect(writes).toEqual([]);
      await nextTask();
      expect(writes).toEqual(["detection"]);
      held.hold(() => writes.push("later"));
      held.release();
      expect(writes).toEqual(["detection", "later"]);
    },
  );
});
