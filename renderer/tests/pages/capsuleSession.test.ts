import { describe, expect, it } from "vitest";
import { capsuleFrame, capsuleTerminal, readCapsuleTrigger } from "../../src/pages/capsule/capsuleSession";

const payload = (extra: Record<string, unknown>) => ({
  diagnostic_id: "d-1",
  trigger: "double-click",
  cursor: { x: 1980, y: 1580 },
  monitor: { x: 0, y: 0, width: 2000, height: 1600 },
  dpi_scale: 2,
  selection: { text: "brown" },
  text: null,
  source_process: "notes.exe",
  source_is_light_window: false,
  ...extra,
});

describe("capsule triggers", () => {
  it("reads the native payload", () => {
    const cases: Array<{ name: string; payload: unknown; want: Partial<ReturnType<typeof readCapsuleTrigger>> | undefined }> = [
      { name: "the selection road carries the text in its record", payload: payload({}), want: { text: "brown", dpiScale: 2, fromLightWindow: false } },
      { name: "the explicit road carries it in the payload", payload: payload({ selection: null, text: "fox" }), want: { text: "fox" } },
      { name: "a zero scale reads as 1", payload: payload({ dpi_scale: 0 }), want: { dpiScale: 1 } },
      { name: "a light window's own selection", payload: payload({ source_is_light_window: true }), want: { fromLightWindow: true } },
      { name: "no diagnostic id is no trigger", payload: payload({ diagnostic_id: "" }), want: undefined },
      { name: "not an object", payload: "brown", want: undefined },
    ];
    for (const c of cases) {
      const read = readCapsuleTrigger(c.payload);
      if (c.want === undefined) expect(read, c.name).toBeUndefined();
      else expect(read, c.name).toMatchObject(c.want);
    }
  });

  it("places the capsule in logical pixels of the trigger's monitor", () => {
    // 1000 x 800 logical at scale 2, the pointer at (990, 790): above it, clamped.
    expect(capsuleFrame(readCapsuleTrigger(payload({}))!, { width: 199.2, height: 41.5 })).toEqual({ x: 792, y: 734, width: 200, height: 42 });
  });
});

describe("capsule trigger endings", () => {
  it("name their stage, presentation and reveal by outcome", () => {
    expect(capsuleTerminal("d-1", "shown")).toEqual({ diagnosticId: "d-1", outcome: "shown", stage: "native-reveal", presentation: "capsule", revealed: true });
    expect(capsuleTerminal("d-2", "superseded", "newer-trigger")).toEqual({ diagnosticId: "d-2", outcome: "superseded", stage: "renderer-routing", presentation: "none", revealed: false, reason: "newer-trigger" });
    expect(capsuleTerminal("d-3", "skipped", "light-window-source")).toMatchObject({ stage: "renderer-routing", revealed: false });
    expect(capsuleTerminal("d-4", "failed", "show-failed")).toMatchObject({ stage: "native-reveal", presentation: "none", revealed: false });
  });
});
