// A frame that scores as the accepted one costs the page its capture and
// the release of its own lease, nothing more: no recognition, no overlay
// update, no toolbar event; the accepted frame stays, and its lease is
// never given back meanwhile. A frame below the mark is read anew.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ManagedImageHandle } from "../../../src/core/managedImages";
import { frameHandle as handle, primaryMonitor as monitor } from "../../support/regionSessionFixtures";
import { settles } from "../../support/settles";

interface Call {
  command: string;
  args: Record<string, unknown> | undefined;
}

const bridge = vi.hoisted(() => ({
  calls: [] as Call[],
  emits: 0,
  // The similarity to the accepted frame that captures after the first one report.
  later: 1 as number | null,
  captures: 0,
}));

vi.mock("../../../src/core/bridge", () => ({
  hasShellBridge: () => true,
  invoke: async (command: string, args?: Record<string, unknown>) => {
    bridge.calls.push({ command, args });
    if (command === "captureRegionTranslationFrame") {
      bridge.captures += 1;
      const n = bridge.captures;
      return {
        frameId: `frame-${n}`,
        image: handle(`lease-${n}`),
        similarityToAccepted: n === 1 ? null : bridge.later,
      };
    }
    if (command === "nativeOcr") return { regions: [] };
    if (command === "nativeOcrSupportedLanguages") return { languages: [] };
    if (command === "updateRegionTranslationOverlay") return { crowdedSessionIds: [], toolbarPlacement: null };
    if (command === "releaseManagedImage") return { released: true, deleted: false };
    return null;
  },
  listen: async () => async () => undefined,
  emit: async () => {
    bridge.emits += 1;
  },
}));

const kept = new Map<string, string>();
vi.stubGlobal("sessionStorage", {
  getItem: (key: string) => kept.get(key) ?? null,
  setItem: (key: string, value: string) => void kept.set(key, value),
  removeItem: (key: string) => void kept.delete(key),
});

const { RegionTranslationSession } = await import("../../../src/app/regionTranslation/regionTranslationSession");

const named = (command: string) => bridge.calls.filter((call) => call.command === command);
const released = () =>
  named("releaseManagedImage").map((call) => (call.args?.handle as ManagedImageHandle | undefined)?.leaseId);

afterEach(() => {
  bridge.calls.length = 0;
  bridge.emits = 0;
  bridge.captures = 0;
});

describe("an unchanged region frame", () => {
  it.each([
    { later: 1, unchanged: true },
    { later: 0.98, unchanged: true },
    { later: 0.9799, unchanged: false },
    { later: null, unchanged: false },
  ])("scoring $later against the accepted frame is unchanged: $unchanged", async ({ later, unchanged }) => {
    bridge.later = later;
    const session = new RegionTranslationSession({ x: 10, y: 10, width: 300, height: 60 }, [monitor], monitor, {
      onClosed: () => undefined,
      onReselect: () => undefined,
    });
    await session.start();
    // The first frame is read and accepted, then three more come.
    await vi.waitFor(() => expect(bridge.captures).toBeGreaterThanOrEqual(4), settles);
    await session.close();

    const captures = named("captureRegionTranslationFrame");
    for (const capture of captures.slice(1, 4)) {
      const request = capture.args?.request as Record<string, unknown>;
      if (unchanged) expect(request.acceptedFrameId).toBe("frame-1");
    }
    if (unchanged) {
      expect(named("nativeOcr")).toHaveLength(1);
      expect(named("updateRegionTranslationOverlay")).toHaveLength(1);
      expect(bridge.emits).toBe(0);
      // Each unchanged frame's own lease once, in order; the accepted one only at the close.
      const frames = released();
      expect(frames.slice(0, 3)).toEqual(["lease-2", "lease-3", "lease-4"]);
      expect(new Set(frames).size).toBe(frames.length);
      expect(frames.at(-1)).toBe("lease-1");
    } else {
      expect(named("nativeOcr").length).toBeGreaterThanOrEqual(4);
      expect(named("updateRegionTranslationOverlay").length).toBeGreaterThanOrEqual(4);
    }
  });
});
