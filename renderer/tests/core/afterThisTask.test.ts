import { afterEach, describe, expect, it, vi } from "vitest";

// The helper keeps its channel for the module's life: each test takes a fresh module.
const freshAfterThisTask = async () => {
  vi.resetModules();
  return (await import("../../src/core/afterThisTask")).afterThisTask;
};

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("afterThisTask", () => {
  it("settles in a later task, after the current task's microtasks, and the waits in the order they were asked", async () => {
    const afterThisTask = await freshAfterThisTask();
    const order: string[] = [];
    const waits = [1, 2, 3].map((n) => afterThisTask().then(() => void order.push(`task ${n}`)));
    // Microtasks queued after the waits, and chained ones, all run before any of them.
    let chained = Promise.resolve();
    for (let n = 1; n <= 20; n += 1) chained = chained.then(() => void order.push(`micro ${n}`));
    await Promise.all(waits);
    expect(order).toEqual([...Array.from({ length: 20 }, (_, n) => `micro ${n + 1}`), "task 1", "task 2", "task 3"]);
  });

  it("posts every wait through one channel kept for the page", async () => {
    const Real = MessageChannel;
    let made = 0;
    vi.stubGlobal(
      "MessageChannel",
      class extends Real {
        constructor() {
          super();
          made += 1;
        }
      },
    );
    const afterThisTask = await freshAfterThisTask();
    for (let n = 0; n < 5; n += 1) await afterThisTask();
    await Promise.all([afterThisTask(), afterThisTask()]);
    expect(made).toBe(1);
  });

  it("is not held back with the page's timers", async () => {
    const afterThisTask = await freshAfterThisTask();
    vi.useFakeTimers();
    let settled = false;
    await afterThisTask().then(() => (settled = true));
    expect(settled).toBe(true);
  });
});
