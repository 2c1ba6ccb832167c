// The presses of the lookup shortcut: which tokens are accepted, revisions
// that grow and run out, a new press putting the older work away side by
// side (failures logged, the lookup going on), the highlight replacement it
// draws into, and the presentation of a press put away.
import { describe, expect, it } from "vitest";
import {
  cleanupLimitMs,
  CursorLookupInteractions,
  type CursorLookupBus,
  revisionExhaustedText,
} from "../../../src/app/cursorLookup/cursorLookupInteractions";

type Call = { id: string; args: unknown; target: string; timeoutMs: number; signal: AbortSignal };

function setUp(
  options: {
    answer?: (id: string, signal: AbortSignal) => Promise<unknown>;
    noBus?: boolean;
    replacement?: () => Promise<unknown>;
    hide?: () => Promise<unknown>;
  } = {},
) {
  const calls: Call[] = [];
  const invoked: Array<{ command: string; args?: unknown }> = [];
  const degraded: string[] = [];
  let ids = 0;
  let sessions = 40;
  const bus: CursorLookupBus = {
    execute: (id, args, { target, timeoutMs, signal }) => {
      calls.push({ id, args, target, timeoutMs, signal });
      return options.answer ? options.answer(id, signal) : Promise.resolve({});
    },
  };
  const store = new CursorLookupInteractions({
    bus: () => {
      if (options.noBus) throw new Error("the command bus has not been set up in this window");
      return bus;
    },
    invoke: (command, args) => {
      invoked.push({ command, ...(args ? { args } : {}) });
      if (command === "beginOcrHighlightReplacement")
        return options.replacement ? options.replacement() : Promise.resolve(++sessions);
      return options.hide ? options.hide() : Promise.resolve({ status: "applied" });
    },
    newId: () => `interaction-${++ids}`,
    degraded: (line) => void degraded.push(line),
  });
  return { store, calls, invoked, degraded };
}

describe("the lookup shortcut's interaction tokens", () => {
  it("accept a newer revision, the latest again of the same interaction, and nothing else", () => {
    const { store } = setUp();
    const cases: Array<[string, unknown, boolean]> = [
      ["the first token", { interactionId: "a", revision: 3 }, true],
      ["the same token again", { interactionId: "a", revision: 3 }, true],
      ["the same revision of another interaction", { interactionId: "b", revision: 3 }, false],
      ["an older revision", { interactionId: "a", revision: 2 }, false],
      ["a blank interaction", { interactionId: "", revision: 9 }, false],
      ["a revision that is no safe integer", { interactionId: "a", revision: 2 ** 53 }, false],
      ["a revision of nought", { interactionId: "a", revision: 0 }, false],
      ["a newer revision of another interaction", { interactionId: "b", revision: 4 }, true],
    ];
    for (const [name, token, accepted] of cases) expect(store.accept(token as never), name).toBe(accepted);
    expect(store.latestToken).toEqual({ interactionId: "b", revision: 4 });
    expect(store.accept(undefined), "no token changes nothing").toBe(true);
    expect(store.isCurrent({ interactionId: "b", revision: 4 })).toBe(true);
    expect(store.nextRevision(), "one above the latest").toBe(5);
  });

  it("refuses a revision beyond the largest safe integer", () => {
    const { store } = setUp();
    store.accept({ interactionId: "a", revision: Number.MAX_SAFE_INTEGER - 1 });
    expect(() => store.nextRevision()).toThrow(revisionExhaustedText);
  });

  it("begins each press with the older work put away side by side and a highlight replacement", async () => {
    const { store, calls, invoked, degraded } = setUp();
    const first = await store.begin();
    expect(first).toEqual({
      token: { interactionId: "interaction-1", revision: 1 },
      highlight: { sessionId: 41, generation: 1 },
    });
    expect(calls.map(({ id, args, target, timeoutMs }) => ({ id, args, target, timeoutMs }))).toEqual([
      {
        id: "window.invalidateCursorLookupFeedback",
        args: { cursorLookupInteractionToken: first.token },
        target: "capsule",
        timeoutMs: cleanupLimitMs,
      },
      {
        id: "translate.panel.invalidateCursorLookupInteraction",
        args: { cursorLookupInteractionToken: first.token },
        target: "translation",
        timeoutMs: cleanupLimitMs,
      },
    ]);
    expect(invoked).toEqual([{ command: "beginOcrHighlightReplacement" }]);
    expect(store.record).toMatchObject({ phase: "replacing", captureGeneration: 1, captureRevision: 1 });
    // Presented, the interaction stays open: the next press is of it, one capture on.
    expect(
      store.present(first.token, { activeScope: "word", highlightIdentity: first.highlight, hit: { id: 1 } }),
    ).toBe(true);
    const second = await store.begin();
    expect(second.token).toEqual({ interactionId: "interaction-1", revision: 2 });
    expect(store.record).toMatchObject({
      phase: "replacing",
      captureGeneration: 2,
      highlightIdentity: second.highlight,
    });
    // The older press can no longer present; once closed, the next press is a new interaction.
    expect(store.present(first.token, { activeScope: "word", highlightIdentity: first.highlight, hit: null })).toBe(
      false,
    );
    expect(store.close(second.token)).toBe(true);
    expect((await store.begin()).token).toEqual({ interactionId: "interaction-2", revision: 3 });
    expect(degraded).toEqual([]);
  });

  it("goes on when a clean-up fails, times out or finds no bus, and logs which", async () => {
    const failing = setUp({
      answer: (id) => (id.startsWith("window.") ? Promise.reject(new Error("capsule gone")) : Promise.resolve({})),
    });
    await expect(failing.store.begin()).resolves.toMatchObject({ highlight: { generation: 1 } });
    await failing.store.cleanedUp;
    expect(failing.degraded).toEqual([
      "[cursor-word] capsule feedback invalidation failed; latest lookup will continue:",
    ]);

    const busless = setUp({ noBus: true });
    await expect(busless.store.begin()).resolves.toMatchObject({ token: { revision: 1 } });
    expect(busless.degraded).toEqual([
      "[cursor-word] feedback invalidation owner unavailable; latest lookup will continue:",
    ]);
  });

  it("is ready once the replacement began, while a window that never answers is still asked", async () => {
    const { store, calls } = setUp({ answer: () => new Promise(() => {}) });
    await expect(store.begin()).resolves.toMatchObject({ highlight: { sessionId: 41, generation: 1 } });
    expect(calls.map((call) => call.id)).toEqual([
      "window.invalidateCursorLookupFeedback",
      "translate.panel.invalidateCursorLookupInteraction",
    ]);
  });

  it("does not log a clean-up that a newer press superseded", async () => {
    const pending: Array<() => void> = [];
    const { store, degraded, calls } = setUp({
      answer: (_id, signal) =>
        new Promise((done, fail) => {
          pending.push(() => done({}));
          signal.addEventListener("abort", () => fail(signal.reason), { once: true });
        }),
    });
    const first = store.begin();
    const second = store.begin();
    for (const finish of pending) finish();
    await Promise.all([first, second]);
    await store.cleanedUp;
    await Promise.resolve();
    expect(calls[0]!.signal.aborted).toBe(true);
    expect(degraded).toEqual([]);
  });

  it("fails a press whose highlight replacement fails, with its presentation put away", async () => {
    const { store, calls, invoked, degraded } = setUp({ replacement: () => Promise.reject(new Error("no watermark")) });
    await expect(store.begin()).rejects.toThrow("no watermark");
    expect(calls.map((c) => c.id)).toContain("window.invalidateCursorLookupPresentation");
    expect(invoked).toEqual([{ command: "beginOcrHighlightReplacement" }]);
    expect(store.record?.phase).toBe("closed");
    expect(degraded).toEqual([]);
  });

  it("puts a press's presentation away with its outline, only while the press is the newest", async () => {
    const { store, calls, invoked, degraded } = setUp({ hide: () => Promise.resolve({ status: "unavailable" }) });
    const { token, highlight } = await store.begin();
    calls.length = 0;
    invoked.length = 0;
    expect(await store.invalidatePresentation(token, highlight)).toEqual({ current: true });
    expect(calls.map(({ id, args, target }) => ({ id, args, target }))).toEqual([
      {
        id: "window.invalidateCursorLookupPresentation",
        args: { cursorLookupInteractionToken: token },
        target: "capsule",
      },
    ]);
    expect(invoked).toEqual([{ command: "hideOcrWordHighlight", args: { request: highlight } }]);
    expect(degraded).toEqual(["[cursor-word] native highlight replacement failed; latest lookup will continue:"]);
    // A newer press: the older one's presentation is not touched.
    const newer = await store.begin();
    calls.length = 0;
    expect(await store.invalidatePresentation(token, highlight)).toEqual({ current: false });
    expect(calls).toEqual([]);
    expect(store.isCurrent(newer.token)).toBe(true);
  });
});
