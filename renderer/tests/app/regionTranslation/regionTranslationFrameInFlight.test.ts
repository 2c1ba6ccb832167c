// The frame a region session is still reading is named in the page's
// record of the running session, so a reload of the page at that moment
// gives it back too; once the frame is accepted it is named as the accepted
// one only, and a closed session leaves no record.
import { describe, expect, it, vi } from "vitest";
import { frameHandle as handle, primaryMonitor as monitor } from "../../support/regionSessionFixtures";
import { settles } from "../../support/settles";

const firstFrame = handle("5d2c7e90-1f3a-4b6c-8d9e-0a1b2c3d4e5f");

const bridge = vi.hoisted(() => ({
  calls: [] as string[],
  readDone: undefined as undefined | ((value: unknown) => void),
  captures: 0,
}));

vi.mock("../../../src/core/bridge", () => ({
  hasShellBridge: () => true,
  invoke: async (command: string) => {
    bridge.calls.push(command);
    if (command === "captureRegionTranslationFrame") {
      bridge.captures += 1;
      // One frame only: later captures fail and the session waits with a notice.
      if (bridge.captures > 1) throw new Error("no frame here");
      return { frameId: "frame-1", image: firstFrame, similarityToAccepted: null };
    }
    if (command === "nativeOcr") return new Promise((done) => (bridge.readDone = done));
    if (command === "nativeOcrSupportedLanguages") return { languages: [] };
    if (command === "updateRegionTranslationOverlay") return { crowdedSessionIds: [], toolbarPlacement: null };
    return null;
  },
  listen: async () => async () => undefined,
  emit: async () => undefined,
}));

const kept = new Map<string, string>();
vi.stubGlobal("sessionStorage", {
  getItem: (key: string) => kept.get(key) ?? null,
  setItem: (key: string, value: string) => void kept.set(key, value),
  removeItem: (key: string) => void kept.delete(key),
});

const { RegionTranslationSession } = await import("../../../src/app/regionTranslation/regionTranslationSession");
const { readRunningSession, pageLeftoverHost } = await import(
  "../../../src/app/regionTranslation/regionTranslationLeftovers"
);

describe("the frame a region session is reading", () => {
  it("is in the running session's record until it is accepted, and nothing is after the close", async () => {
    const session = new RegionTranslationSession({ x: 10, y: 10, width: 300, height: 60 }, [monitor], monitor, {
      onClosed: () => undefined,
      onReselect: () => undefined,
    });
    await session.start();
    await vi.waitFor(() => expect(bridge.readDone).toBeDefined(), settles);
    const host = pageLeftoverHost();
    expect(readRunningSession(host)).toMatchObject({ image: null, reading: firstFrame });

    bridge.readDone?.({ regions: [] });
    await vi.waitFor(() => expect(bridge.calls).toContain("updateRegionTranslationOverlay"), settles);
    expect(readRunningSession(host)).toMatchObject({ image: firstFrame, reading: null });

    await session.close();
    expect(readRunningSession(host)).toBeNull();
  });
});
