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
  it("ends the toolbar, the history and the overlay, then gives back the frame, once", async () => {
    const cases = [
      { name: "with its accepted frame", image: frame, failing: [] as string[] },
      { name: "before any frame was accepted", image: null, failing: [] },
      { name: "when the toolbar will not go", image: frame, failing: ["destroyRegionTranslationToolbarWindow"] },
    ];
    for (const c of cases) {
      const h = host(c.failing);
      rememberRunningSession(h.leftovers, { sessionId: "session-1", image: c.image });
      expect(await endSessionLeftBehind(h.leftovers), c.name).toBe(true);
      expect(h.calls, c.name).toEqual([
        ["hideRegionTranslationToolbarWindow", undefined],
        ["destroyRegionTranslationToolbarWindow", undefined],
        ["resetRegionTranslationFrameHistory", { sessionId: "session-1" }],
        ["shutdownRegionTranslationOverlay", undefined],
        ...(c.image ? [["releaseManagedImage", { handle: c.image }]] : []),
      ]);
      expect(h.kept.has(runningSessionKey), c.name).toBe(false);
      expect(await endSessionLeftBehind(h.leftovers), c.name).toBe(false);
      expect(h.calls.length, c.name).toBe(c.image ? 5 : 4);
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
    h.kept.set(runningSessionKey, JSON.stringify({ sessionId: "session-2", image: { ...frame, leaseId: "x" } }));
    expect(readRunningSession(h.leftovers)).toEqual({ sessionId: "session-2", image: null });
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
