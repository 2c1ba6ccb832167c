// The session's toolbar when its host fails: the failure event of the
// native side makes the session ensure the toolbar again and show the
// session on it; a closed session hears no more failures.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { primaryMonitor as monitor } from "../../support/regionSessionFixtures";
import { settles } from "../../support/settles";

const bridge = vi.hoisted(() => ({
  calls: [] as string[],
  listeners: new Map<string, (event: { payload: unknown }) => void>(),
  unlistened: [] as string[],
}));

vi.mock("../../../src/core/bridge", () => ({
  hasShellBridge: () => true,
  invoke: async (command: string) => {
    bridge.calls.push(command);
    // Every frame fails to be captured, so the session waits with a notice and takes no more.
    if (command === "captureRegionTranslationFrame") throw new Error("no frame here");
    if (command === "nativeOcrSupportedLanguages") return { languages: [] };
    if (command === "updateRegionTranslationOverlay")
      return {
        crowdedSessionIds: [],
        toolbarPlacement: {
          sessionId: "s",
          rect: { x: 0, y: 0, width: 720, height: 48 },
          dpi: 96,
          dragThreshold: { x: 4, y: 4 },
        },
      };
    return null;
  },
  listen: async (event: string, handler: (event: { payload: unknown }) => void) => {
    bridge.listeners.set(event, handler);
    return async () => void bridge.unlistened.push(event);
  },
  emit: async () => undefined,
}));

const { RegionTranslationSession } = await import("../../../src/app/regionTranslation/regionTranslationSession");

const count = (command: string) => bridge.calls.filter((call) => call === command).length;

describe("the region session's toolbar after its host failed", () => {
  beforeEach(() => {
    bridge.calls.length = 0;
    bridge.listeners.clear();
    bridge.unlistened.length = 0;
  });

  it("is ensured and shown again, once per failure, and no longer after the close", async () => {
    const session = new RegionTranslationSession({ x: 10, y: 10, width: 300, height: 60 }, [monitor], monitor, {
      onClosed: () => undefined,
      onReselect: () => undefined,
    });
    await session.start();
    await vi.waitFor(() => expect(count("updateRegionTranslationOverlay")).toBe(1), settles);
    expect(count("ensureRegionTranslationToolbarWindow")).toBe(1);

    const failed = bridge.listeners.get("region-translation:toolbar-host-failed");
    expect(failed).toBeDefined();
    failed?.({ payload: { generation: 1, stage: "webview-process", reason: "process-failed" } });
    await vi.waitFor(() => expect(count("showRegionTranslationToolbarWindow")).toBe(2), settles);
    expect(count("ensureRegionTranslationToolbarWindow")).toBe(2);
    const ensured = bridge.calls.lastIndexOf("ensureRegionTranslationToolbarWindow");
    expect(bridge.calls.indexOf("updateRegionTranslationOverlay", ensured)).toBeGreaterThan(ensured);

    await session.close();
    expect(bridge.unlistened).toContain("region-translation:toolbar-host-failed");
    const before = bridge.calls.length;
    failed?.({ payload: { generation: 2, stage: "window", reason: "window-destroyed" } });
    await new Promise((done) => setTimeout(done, 20));
    expect(bridge.calls.slice(before)).toEqual([]);
  });
});
