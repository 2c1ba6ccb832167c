import { describe, expect, it } from "vitest";
import {
  endSessionLeftBehind,
  forgetRunningSession,
  type LeftoverHost,
  readRunningSession,
  rememberRunningSession,
  runningSessionKey,
} from "../../../src/app/regionTranslation/regionTranslationLeftovers";
import type { ManagedImageHandle } from "../../../src/core/managedImages";

const frame: ManagedImageHandle = {
  kind: "managed-image",
  assetId: "0b8a0f52-4c1e-4f0e-9a51-3b0e8b9f2d11",
  leaseId: "5d2c7e90-1f3a-4b6c-8d9e-0a1b2c3d4e5f",
  width: 640,
  height: 80,
  mimeType: "image/bmp",
  byteSize: 204854,
};
// A later frame of the region, captured and still being read.
const readingFrame: ManagedImageHandle = { ...frame, leaseId: "9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a" };

// A page's session storage and the native side, recorded.
function host(failing: string[] = []) {
  const kept = new Map<string, string>();
  const calls: Array<[string, Record<string, unknown> | undefined]> = [];
  const leftovers: LeftoverHost = {
    storage: {
      getItem: (key) => kept.get(key) ?? null,
      setItem: (key, value) => void kept.set(key, value),
      removeItem: (key) => void kept.delete(key),
    },
    invoke: async (command, args) => {
      calls.push([command, args]);
      if (failing.includes(command)) throw new Error(`${command} failed`);
      return null;
    },
  };
  return { leftovers, kept, calls };
}

describe("the session a reloaded main page left", () => {
  it("ends the toolbar, the history and the overlay, then gives back its frames, once", async () => {
    const cases = [
      { name: "with its accepted frame", image: frame, reading: null, failing: [] as string[] },
      { name: "before any frame was accepted", image: null, reading: null, failing: [] },
      { name: "while its first frame was read", image: null, reading: readingFrame, failing: [] },
      { name: "while a later frame was read", image: frame, reading: readingFrame, failing: [] },
      {
        name: "when the toolbar will not go",
        image: frame,
        reading: null,
        failing: ["destroyRegionTranslationToolbarWindow"],
      },
      {
        name: "when a frame will not be given back",
        image: frame,
        reading: readingFrame,
        failing: ["releaseManagedImage"],
      },
    ];
    for (const c of cases) {
      const h = host(c.failing);
      rememberRunningSession(h.leftovers, { sessionId: "session-1", image: c.image, reading: c.reading });
      expect(await endSessionLeftBehind(h.leftovers), c.name).toBe(true);
      const released = [c.image, c.reading].filter((handle) => handle !== null);
      expect(h.calls, c.name).toEqual([
        ["hideRegionTranslationToolbarWindow", undefined],
        ["destroyRegionTranslationToolbarWindow", undefined],
        ["resetRegionTranslationFrameHistory", { sessionId: "session-1" }],
        ["shutdownRegionTranslationOverlay", undefined],
        ...released.map((handle) => ["releaseManagedImage", { handle }]),
      ]);
      expect(h.kept.has(runningSessionKey), c.name).toBe(false);
      expect(await endSessionLeftBehind(h.leftovers), c.name).toBe(false);
      expect(h.calls.length, c.name).toBe(4 + released.length);
    }
  });

  it("ends nothing when no session ran or the record is not one", async () => {
    for (const text of [null, "not json", "{}", '{"sessionId":""}', '{"sessionId":7}']) {
      const h = host();
      if (text !== null) h.kept.set(runningSessionKey, text);
      expect(await endSessionLeftBehind(h.leftovers), String(text)).toBe(false);
      expect(h.calls, String(text)).toEqual([]);
    }
  });

  it("keeps only a real handle and lets a session forget only its own record", () => {
    const h = host();
    h.kept.set(
      runningSessionKey,
      JSON.stringify({ sessionId: "session-2", image: { ...frame, leaseId: "x" }, reading: "a frame" }),
    );
    expect(readRunningSession(h.leftovers)).toEqual({ sessionId: "session-2", image: null, reading: null });
    forgetRunningSession(h.leftovers, "session-1");
    expect(readRunningSession(h.leftovers)?.sessionId).toBe("session-2");
    forgetRunningSession(h.leftovers, "session-2");
    expect(readRunningSession(h.leftovers)).toBeNull();
  });

  it("a page without session storage remembers nothing and ends nothing", async () => {
    const h = host();
    const without: LeftoverHost = { ...h.leftovers, storage: null };
    rememberRunningSession(without, { sessionId: "session-3", image: frame });
    expect(await endSessionLeftBehind(without)).toBe(false);
    expect(h.calls).toEqual([]);
  });
});
