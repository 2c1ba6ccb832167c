import { afterEach, describe, expect, it, vi } from "vitest";
import { guardHomePreload, homePreloadDeadlineMs, type HomePreloadDeadline } from "../../src/core/homePreloadGuard";

// A deadline the test reaches by hand, counting its cancels.
function manualDeadline(): { deadline: () => HomePreloadDeadline; reach: () => void; cancels: () => number } {
  let reach = () => {};
  let cancels = 0;
  const reached = new Promise<void>((resolve) => {
    reach = resolve;
  });
  return {
    deadline: () => ({ reached, cancel: () => void (cancels += 1) }),
    reach: () => reach(),
    cancels: () => cancels,
  };
}

describe("home preload guard", () => {
  afterEach(() => vi.useRealTimers());

  it("a preload that finishes first wins, and a later deadline changes nothing", async () => {
    const manual = manualDeadline();
    const guarded = guardHomePreload(Promise.resolve("loaded"), "sections", manual.deadline);
    await expect(guarded).resolves.toBe("loaded");
    expect(manual.cancels()).toBe(1);
    manual.reach();
    await expect(guarded).resolves.toBe("loaded");
  });

  it("a preload still running at the deadline rejects with HomePreloadTimeoutError and the label", async () => {
    const manual = manualDeadline();
    const guarded = guardHomePreload(new Promise<never>(() => {}), "inactive-home-sections", manual.deadline);
    manual.reach();
    const error = await guarded.catch((caught: unknown) => caught as Error);
    expect(error.name).toBe("HomePreloadTimeoutError");
    expect(error.message).toBe("home preload deadline reached: inactive-home-sections");
    expect(manual.cancels()).toBe(1);
  });

  it("a failed preload rejects with its own error", async () => {
    const manual = manualDeadline();
    await expect(guardHomePreload(Promise.reject(new Error("chunk missing")), "x", manual.deadline)).rejects.toThrow(
      "chunk missing",
    );
  });

  it("without the shell a local timer of 15000 ms is the deadline, cleared once the preload settles", async () => {
    vi.useFakeTimers();
    const slow = guardHomePreload(new Promise<never>(() => {}), "slow");
    const outcome = slow.catch((caught: unknown) => (caught as Error).message);
    await vi.advanceTimersByTimeAsync(homePreloadDeadlineMs - 1);
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(outcome).resolves.toBe("home preload deadline reached: slow");
    await guardHomePreload(Promise.resolve(1), "quick");
    expect(vi.getTimerCount()).toBe(0);
  });
});
