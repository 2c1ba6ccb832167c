// Frames of a watched screen region in the real program on the stand-in
// desktop: an image viewer shows a line as pixels only; the page captures the
// viewer's region, again unchanged, and again after the line changed, and
// reads how similar each frame is to the previous and the accepted one.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type DesktopControl, programLogLines } from "./desktopControl";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  type RunningProgram,
  startVelquist,
} from "./velquistProgram";

type Outcome = { ok: true; value: unknown } | { ok: false; error: unknown };

interface FrameCapture {
  sessionId: string;
  revision: number;
  frameId: string;
  image: { kind: string; width: number; height: number; mimeType: string };
  width: number;
  height: number;
  similarityToPrevious: number | null;
  similarityToAccepted: number | null;
  appearanceGrid: { columns: number; rows: number; colors: number[][] };
}

async function invoke(page: Page, command: string, args: Record<string, unknown>): Promise<Outcome> {
  return page.evaluate(
    async ([name, payload]) => {
      const internals = (window as unknown as Record<string, { invoke(cmd: string, args: unknown): Promise<unknown> }>)
        .__VELQUIST_INTERNALS__;
      try {
        return { ok: true as const, value: await internals.invoke(name, payload) };
      } catch (error) {
        return { ok: false as const, error };
      }
    },
    [command, args] as const,
  );
}

const viewerRect = { left: 200, top: 300, right: 900, bottom: 420 };
const region = { x: 200, y: 300, width: 700, height: 120 };

describe.skipIf(!canRunProgram)("Region frames in the real program", () => {
  let program: RunningProgram;
  let stopProgram: (() => Promise<void>) | undefined;
  let desktop: DesktopControl;

  beforeAll(async () => {
    program = await startVelquist("velquist-region-frames-", (stop) => (stopProgram = stop), {
      desktopControl: true,
    });
    desktop = await connectDesktopControl(program);
    // The main window shows itself once at start and comes to the front; the player opens
    // over it after that.
    await eventually(
      "the main window shown at start",
      async () =>
        (await programLogLines(program.temp)).some((line) => line.includes("[startup-visibility] main window shown"))
          ? true
          : undefined,
      program.exitText,
    );
    await eventually(
      "the main window in front",
      async () => {
        const { windows } = await desktop.call<{
          windows: Array<{ label?: string; visible: boolean; foreground?: boolean }>;
        }>("window.list");
        return windows.some((window) => window.label === "main" && window.visible && window.foreground)
          ? true
          : undefined;
      },
      program.exitText,
    );
  }, testLimitMs);

  afterAll(async () => {
    await stopProgram?.();
  }, testLimitMs);

  const showLine = async (text: string) => {
    const started = await desktop.call<{ pid: number; windows: number[] }>("app.start", {
      image_path: "C:\\Program Files\\Player\\player.exe",
      windows: [
        {
          class: "PlayerWindow",
          title: "Player",
          control: "image",
          rect: viewerRect,
          drawnText: [{ text, font: "sans", pixelSize: 28, x: 30, y: 40 }],
        },
      ],
    });
    return started;
  };

  const capture = async (revision: number, acceptedFrameId?: string) => {
    const outcome = await invoke(program.page, "capture_region_translation_frame", {
      request: { sessionId: "live-1", revision, region, acceptedFrameId: acceptedFrameId ?? null },
    });
    if (!outcome.ok) throw new Error(`the capture failed: ${JSON.stringify(outcome.error)}`);
    return outcome.value as FrameCapture;
  };

  // Frames until one equals the one before: the viewer has painted its line
  // (on a loaded machine that may take a while: for as long as a step may take).
  let revision = 0;
  const settled = async () => {
    let last = await capture(++revision);
    const givenUpAt = Date.now() + stepLimitMs;
    while (last.similarityToPrevious !== 1 && Date.now() < givenUpAt) {
      await new Promise((done) => setTimeout(done, 100));
      last = await capture(++revision);
    }
    expect(last.similarityToPrevious, "the region settled").toBe(1);
    return last;
  };

  it(
    "scores an unchanged frame 1 and a changed one lower, against the previous and the accepted frame",
    async () => {
      const first = await showLine("Bonjour tout le monde");
      const a = await capture(++revision);
      expect(a.sessionId).toBe("live-1");
      expect(a.revision).toBe(revision);
      expect(a.frameId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect([a.width, a.height, a.image.width, a.image.height]).toEqual([700, 120, 700, 120]);
      expect(a.image.kind).toBe("managed-image");
      expect(a.similarityToPrevious).toBeNull();
      expect(a.similarityToAccepted).toBeNull();
      expect([a.appearanceGrid.columns, a.appearanceGrid.rows]).toEqual([32, 32]);

      const shown = await settled();
      // The text darkens some cells of the white page.
      const greys = shown.appearanceGrid.colors.map(([r, g, b]) => (r! + g! + b!) / 3);
      expect(Math.min(...greys)).toBeLessThan(240);
      expect(Math.max(...greys)).toBe(255);
      const accepted = await capture(++revision, shown.frameId);
      expect(accepted.similarityToPrevious).toBe(1);
      expect(accepted.similarityToAccepted).toBe(1);

      await desktop.call("app.stop", { pid: first.pid });
      await showLine("Au revoir, à demain");
      const changed = await settled();
      expect(changed.similarityToAccepted).not.toBeNull();
      expect(changed.similarityToAccepted!).toBeLessThan(0.9);

      const reset = await invoke(program.page, "reset_region_translation_frame_history", { sessionId: "live-1" });
      expect(reset).toEqual({ ok: true, value: null });
      const d = await capture(++revision, changed.frameId);
      expect(d.similarityToPrevious).toBeNull();
      expect(d.similarityToAccepted).toBeNull();

      const outside = await invoke(program.page, "capture_region_translation_frame", {
        request: { sessionId: "live-1", revision: 5, region: { x: -10, y: 0, width: 20, height: 20 } },
      });
      expect(outside.ok).toBe(false);
      if (!outside.ok) {
        expect(outside.error).toEqual({
          diagnostic: "region translation capture rectangle is outside the virtual screen",
          kind: "invalid-region",
          nativeErrorCode: null,
          stage: "validate-region",
        });
      }
    },
    testLimitMs,
  );
});
