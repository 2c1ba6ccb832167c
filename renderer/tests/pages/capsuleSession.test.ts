import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  capsuleFrame,
  capsuleNotShownText,
  createCapsuleController,
  readCapsuleTrigger,
  staleCapsuleText,
  staleMiniText,
  unknownCapsuleItemText,
  useCapsule,
  type CapsuleControllerDeps,
} from "../../src/pages/capsule/capsuleSession";
import { createTriggerSessions, type CapsuleTerminal } from "../../src/pages/capsule/triggerSessions";
import { createFakeLightWindow, settle, type FakeLightWindow } from "../support/fakeLightWindow";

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
    const cases: Array<{
      name: string;
      payload: unknown;
      want: Partial<ReturnType<typeof readCapsuleTrigger>> | undefined;
    }> = [
      {
        name: "the selection road carries the text in its record",
        payload: payload({}),
        want: { text: "brown", dpiScale: 2, fromLightWindow: false },
      },
      {
        name: "the explicit road carries it in the payload",
        payload: payload({ selection: null, text: "fox" }),
        want: { text: "fox" },
      },
      { name: "a zero scale reads as 1", payload: payload({ dpi_scale: 0 }), want: { dpiScale: 1 } },
      {
        name: "a light window's own selection",
        payload: payload({ source_is_light_window: true }),
        want: { fromLightWindow: true },
      },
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
    expect(capsuleFrame(readCapsuleTrigger(payload({}))!, { width: 199.2, height: 41.5 })).toEqual({
      x: 792,
      y: 734,
      width: 200,
      height: 42,
    });
  });
});

function setUp(native: FakeLightWindow = createFakeLightWindow(), extra: Partial<CapsuleControllerDeps> = {}) {
  const ends: CapsuleTerminal[] = [];
  const handed: Array<{ id: string; text: string }> = [];
  const minis: string[] = [];
  const expiries: Array<() => void> = [];
  const capsule = createCapsuleController({
    invoke: (key, args) => native.invoke(key, args),
    emit: async (event, payload) => {
      if (event === "capsule-trigger:processed") ends.push(payload as CapsuleTerminal);
    },
    nextFrame: () => Promise.resolve(),
    handToPanel: async (fragment) => void handed.push(fragment),
    startMiniTranslation: (text) => void minis.push(text),
    // Toast expiries run when the test says so.
    delay: () => new Promise((done) => expiries.push(() => done("timeout"))),
    ...extra,
  });
  capsule.setMeasure("capsule", () => ({ width: 180, height: 42 }));
  capsule.setMeasure("mini", () => ({ width: 360, height: 120 }));
  capsule.setMeasure("toast", () => ({ width: 160, height: 36 }));
  return { native, capsule, ends, handed, minis, expiries };
}

const trigger = (id: string, extra: Record<string, unknown> = {}) =>
  payload({
    diagnostic_id: id,
    dpi_scale: 1,
    cursor: { x: 400, y: 300 },
    monitor: { x: 0, y: 0, width: 1280, height: 760 },
    ...extra,
  });

describe("capsule trigger sessions", () => {
  afterEach(() => vi.restoreAllMocks());
  beforeEach(() =>
    useCapsule.setState({
      surface: null,
      trigger: null,
      visible: false,
      mini: null,
      toast: null,
      tooltip: null,
      bootstrapFailure: null,
    }),
  );

  it("end once each: a second trigger in quick succession supersedes the first, which never reveals", async () => {
    const { native, capsule, ends } = setUp();
    const first = capsule.handleTrigger(trigger("t-1", { mouse_seq: 10 }));
    const second = capsule.handleTrigger(trigger("t-2", { mouse_seq: 11, selection: { text: "fox" } }));
    expect(await first).toBe("superseded");
    expect(await second).toBe("shown");
    await capsule.handleTrigger(trigger("t-2", { mouse_seq: 11 }));
    expect(ends).toEqual([
      {
        diagnosticId: "t-1",
        outcome: "superseded",
        stage: "renderer-routing",
        presentation: "none",
        revealed: false,
        reason: "newer-trigger",
      },
      { diagnosticId: "t-2", outcome: "shown", stage: "native-reveal", presentation: "capsule", revealed: true },
    ]);
    expect(native.count("positionAndRevealLightWindowIfLifecycleCurrent")).toBe(1);
    expect(
      native.calls.find((call) => call.key === "positionAndRevealLightWindowIfLifecycleCurrent")!.args,
    ).toMatchObject({
      x: 310,
      y: 314,
      width: 180,
      height: 42,
      revealIntent: "passive_selection",
      requiresKeyboardFocus: false,
    });
    expect(useCapsule.getState()).toMatchObject({ surface: "capsule", visible: true, trigger: { text: "fox" } });
  });

  it("send the reveal's visual state and lifecycle read while the capsule draws, so the reveal after it goes alone", async () => {
    const native = createFakeLightWindow();
    let drawn: () => void = () => undefined;
    const { capsule } = setUp(native, { nextFrame: () => new Promise<void>((done) => (drawn = done)) });
    const shown = capsule.handleTrigger(trigger("t-1", { mouse_seq: 10 }));
    await settle();
    expect(native.keys()).toEqual(["setLightWindowHostVisualState", "getWindowLifecycleState"]);
    drawn();
    expect(await shown).toBe("shown");
    expect(native.keys()).toEqual([
      "setLightWindowHostVisualState",
      "getWindowLifecycleState",
      "positionAndRevealLightWindowIfLifecycleCurrent",
    ]);
    expect(native.calls[2]!.args).toMatchObject({ expectedVersion: 1, expectedIntent: "hide" });
  });

  it("log every end under [capsule.trigger.terminal] at its level, the record as fields", async () => {
    const written: Array<[string, unknown, unknown]> = [];
    for (const method of ["error", "warn", "info", "debug"] as const)
      vi.spyOn(console, method).mockImplementation((first: unknown, fields: unknown) => {
        if (typeof first === "string" && /^\[capsule(\.trigger\.terminal|-bootstrap)\]/.test(first))
          written.push([method, first, fields]);
      });
    const { capsule } = setUp();
    await Promise.all([
      capsule.handleTrigger(trigger("t-1", { mouse_seq: 10, input_sequence: 4 })),
      capsule.handleTrigger(trigger("t-2", { mouse_seq: 11, input_sequence: 5 })),
    ]);
    await capsule.commitTranslationTakeover({ diagnosticId: "t-2", inputSequence: 5 });
    await capsule.handleTrigger(trigger("late", { mouse_seq: 12, input_sequence: 5 }));
    const refusing = createFakeLightWindow();
    refusing.override("positionAndRevealLightWindowIfLifecycleCurrent", () => null);
    await setUp(refusing).capsule.handleTrigger(trigger("t-3", { mouse_seq: 13 }));
    const terminal = "[capsule.trigger.terminal] semanticKind=";
    const fields = (diagnosticId: string, rest: Record<string, unknown>) => ({
      diagnosticId,
      operation: "capsule-trigger",
      ...rest,
    });
    expect(written).toEqual([
      [
        "debug",
        `${terminal}expected-skip`,
        fields("t-1", {
          outcome: "superseded",
          stage: "renderer-routing",
          presentation: "none",
          revealed: false,
          reason: "newer-trigger",
        }),
      ],
      [
        "info",
        `${terminal}terminal-result`,
        fields("t-2", { outcome: "shown", stage: "native-reveal", presentation: "capsule", revealed: true }),
      ],
      [
        "debug",
        "[capsule-bootstrap] dropped reason=superseded-by-translation-takeover semanticKind=expected-skip",
        { diagnosticId: "late" },
      ],
      [
        "debug",
        `${terminal}expected-skip`,
        fields("late", {
          outcome: "skipped",
          stage: "renderer-routing",
          presentation: "none",
          revealed: false,
          reason: "superseded-by-translation-takeover",
        }),
      ],
      [
        "error",
        `${terminal}terminal-failure`,
        fields("t-3", {
          outcome: "failed",
          stage: "main-fallback",
          presentation: "main",
          revealed: true,
          reason: "native-reveal-refused",
        }),
      ],
    ]);
  });

  it("skip triggers from a light window, behind the panel's takeover, and while the capsule already shows", async () => {
    const { capsule, ends, handed } = setUp();
    expect(await capsule.handleTrigger(trigger("own", { source_is_light_window: true }))).toBe("skipped");
    expect(await capsule.handleTrigger(trigger("t-1", { mouse_seq: 3, input_sequence: 5 }))).toBe("shown");
    expect(await capsule.handleTrigger(trigger("t-2", { mouse_seq: 4, input_sequence: 6 }))).toBe("skipped");
    await capsule.translateInPanel();
    expect(handed).toEqual([{ id: "t-1", text: "brown" }]);
    expect(capsule.registry.state.exclusive).toBeNull();
    expect(await capsule.handleTrigger(trigger("late", { mouse_seq: 5, input_sequence: 5 }))).toBe("skipped");
    expect(await capsule.handleTrigger(trigger("next", { mouse_seq: 6, input_sequence: 7 }))).toBe("shown");
    expect(ends.filter((end) => end.outcome === "skipped").map((end) => [end.diagnosticId, end.reason])).toEqual([
      ["own", "light-window-source"],
      ["t-2", "machine-transition"],
      ["late", "superseded-by-translation-takeover"],
    ]);
  });

  it("hand the text to the shown panel while the capsule is still being hidden", async () => {
    const { capsule, native, handed } = setUp();
    expect(await capsule.handleTrigger(trigger("t-1", { mouse_seq: 3, input_sequence: 5 }))).toBe("shown");
    native.hold("hideWindowIfLifecycleCurrent");
    const action = capsule.translateInPanel();
    await settle();
    expect(handed).toEqual([{ id: "t-1", text: "brown" }]);
    expect(native.keys().indexOf("showTranslationNearCursor")).toBeGreaterThanOrEqual(0);
    expect(native.count("hideWindowIfLifecycleCurrent")).toBe(0);
    // The panel's takeover closes the capsule too: it joins the close in flight.
    const takeover = capsule.commitTranslationTakeover({ diagnosticId: "t-1", inputSequence: 5 });
    native.release("hideWindowIfLifecycleCurrent");
    await action;
    expect(await takeover).toEqual({ committed: true, closedCapsule: true });
    expect(native.count("hideWindowIfLifecycleCurrent")).toBe(1);
    expect(native.lifecycle.intent).toBe("hide");
    expect(capsule.registry.state.exclusive).toBeNull();
    expect(useCapsule.getState()).toMatchObject({ visible: false, surface: null });
  });

  for (const c of [
    { name: "shown", opens: true },
    { name: "refused", opens: false },
  ]) {
    it(`stage the text while the panel's window opens, committing it only once it is shown (${c.name})`, async () => {
      const gates: Array<Promise<boolean>> = [];
      const { capsule, native } = setUp(undefined, {
        handToPanel: async (_fragment, _takeover, opened) => {
          if (opened) gates.push(opened);
          return opened ? await opened : false;
        },
      });
      expect(await capsule.handleTrigger(trigger("t-1"))).toBe("shown");
      if (!c.opens)
        native.override("showTranslationNearCursor", () => {
          throw new Error("the panel window is gone");
        });
      native.hold("showTranslationNearCursor");
      const action = capsule.translateInPanel();
      await settle();
      // The hand-over started before the window answered.
      expect(gates).toHaveLength(1);
      expect(native.count("showTranslationNearCursor")).toBe(0);
      native.release("showTranslationNearCursor");
      await action;
      expect(await gates[0]).toBe(c.opens);
      // A window that did not open leaves the capsule as it was.
      expect(native.count("hideWindowIfLifecycleCurrent")).toBe(c.opens ? 1 : 0);
      expect(useCapsule.getState().visible).toBe(!c.opens);
    });
  }

  it("let a triple click's press take over its double click's shown capsule, and nothing else", async () => {
    const { capsule, ends, native } = setUp();
    expect(await capsule.handleTrigger(trigger("double", { mouse_seq: 7 }))).toBe("shown");
    const line = { text: "The quick brown fox" };
    const cases: Array<[string, Record<string, unknown>, string]> = [
      ["a triple click of another sequence", { trigger: "triple-click", mouse_seq: 9, selection: line }, "skipped"],
      ["a double click at the next press", { mouse_seq: 8, selection: line }, "skipped"],
      ["the triple click's press", { trigger: "triple-click", mouse_seq: 8, selection: line }, "shown"],
    ];
    for (const [name, extra, outcome] of cases)
      expect(await capsule.handleTrigger(trigger(name, extra)), name).toBe(outcome);
    expect(ends.map((end) => [end.diagnosticId, end.outcome])).toEqual([
      ["double", "shown"],
      ["a triple click of another sequence", "skipped"],
      ["a double click at the next press", "skipped"],
      ["the triple click's press", "shown"],
    ]);
    expect(native.count("positionAndRevealLightWindowIfLifecycleCurrent")).toBe(2);
    expect(useCapsule.getState()).toMatchObject({
      surface: "capsule",
      visible: true,
      trigger: { text: "The quick brown fox" },
    });
  });

  it("read a selection the trigger did not carry when the action runs, before the panel opens", async () => {
    const evidenceRef = { inputEpoch: 1, selectionGeneration: 4, target: { hwnd: 77, pid: 9 }, sessionId: 12 };
    const selection = {
      text: null,
      evidenceRef,
      target: { hwnd: 77, pid: 9, process: "notes.exe", cursor: { x: 400, y: 300 } },
    };
    const cases: Array<{
      name: string;
      answer: unknown;
      handed: Array<{ id: string; text: string }>;
      unread: boolean;
    }> = [
      {
        name: "the pipeline reads it",
        answer: { status: "resolved", text: " brown " },
        handed: [{ id: "t-1", text: "brown" }],
        unread: false,
      },
      { name: "nothing is selected", answer: { status: "empty", reason: "EMPTY_SELECTION" }, handed: [], unread: true },
    ];
    for (const c of cases) {
      useCapsule.setState({ surface: null, trigger: null, visible: false });
      const native = createFakeLightWindow();
      native.override("resolveSelectionCapture", () => c.answer);
      const { capsule, handed } = setUp(native);
      expect(
        await capsule.handleTrigger(trigger("t-1", { mouse_seq: 2, selection, source_hwnd: 77, source_pid: 9 })),
        c.name,
      ).toBe("shown");
      expect(useCapsule.getState().trigger!.text, c.name).toBe("");
      await capsule.translateInPanel();
      const request = native.calls.find((call) => call.key === "resolveSelectionCapture")!.args.request as Record<
        string,
        unknown
      >;
      expect(request, c.name).toMatchObject({
        diagnosticId: "t-1",
        useCase: "capsule-action",
        evidenceRef,
        target: selection.target,
        trigger: "double-click",
      });
      expect(handed, c.name).toEqual(c.handed);
      const keys = native.keys();
      if (c.handed.length > 0)
        expect(keys.indexOf("resolveSelectionCapture"), c.name).toBeLessThan(keys.indexOf("showTranslationNearCursor"));
      else expect(keys, c.name).not.toContain("showTranslationNearCursor");
      expect(useCapsule.getState().trigger!.unread === true, c.name).toBe(c.unread);
    }
    // A trigger that names no window has nothing to read.
    const { native, capsule } = setUp();
    await capsule.handleTrigger(trigger("t-2", { mouse_seq: 3, selection: null }));
    await capsule.translateInPanel();
    expect(native.keys()).not.toContain("resolveSelectionCapture");
  });

  // A trigger whose text is read only when the action runs, as the native
  // side sends it when it caught no text: its evidence names its selection.
  const unreadTrigger = (id: string, mouseSeq: number, generation: number) =>
    trigger(id, {
      mouse_seq: mouseSeq,
      selection: {
        text: null,
        evidenceRef: { inputEpoch: 1, selectionGeneration: generation, target: { hwnd: 77, pid: 9 }, sessionId: null },
        target: { hwnd: 77, pid: 9, process: "notes.exe", cursor: { x: 400, y: 300 } },
      },
      source_hwnd: 77,
      source_pid: 9,
    });
  const askedGenerations = (native: FakeLightWindow) =>
    native.calls
      .filter((call) => call.key === "resolveSelectionCapture")
      .map(
        (call) =>
          (call.args.request as { evidenceRef: { selectionGeneration: number } }).evidenceRef.selectionGeneration,
      );

  for (const c of [
    {
      name: "a selection that no longer matches",
      answer: () => ({ status: "unavailable", reason: "EVIDENCE_MISMATCH", stage: "evidence-validation" }),
    },
    { name: "nothing selected", answer: () => ({ status: "empty", reason: "NO_SELECTION", stage: "capture" }) },
    {
      name: "a capture that failed",
      answer: () => {
        throw new Error("the capture task ended");
      },
    },
  ]) {
    it(`take the next selection after the action could not read the shown one (${c.name})`, async () => {
      const native = createFakeLightWindow();
      native.override("resolveSelectionCapture", c.answer);
      const { capsule, handed } = setUp(native);
      expect(await capsule.handleTrigger(unreadTrigger("t-1", 2, 4))).toBe("shown");
      await capsule.invokeItem({ itemId: "translate" });
      expect(handed).toEqual([]);
      // The bar says that no text could be read, and offers no action on it.
      expect(useCapsule.getState()).toMatchObject({ visible: true, trigger: { diagnosticId: "t-1", unread: true } });
      // The person selects again: the new gesture's press brings no dismiss
      // (the trigger right behind it cancels it), so the trigger finds the
      // capsule still shown.
      native.override("resolveSelectionCapture", () => ({ status: "resolved", text: "brown" }));
      expect(await capsule.handleTrigger(unreadTrigger("t-2", 4, 5))).toBe("shown");
      expect(useCapsule.getState()).toMatchObject({
        visible: true,
        surface: "capsule",
        trigger: { diagnosticId: "t-2" },
      });
      await capsule.invokeItem({ itemId: "translate" });
      expect(handed).toEqual([{ id: "t-2", text: "brown" }]);
      expect(askedGenerations(native)).toEqual([4, 5]);
    });
  }

  for (const c of [
    { name: "while the first is still being revealed", during: "reveal" },
    { name: "once the first shows", during: "shown" },
    { name: "while the first's action reads its selection", during: "action" },
  ] as const) {
    it(`read the second of two selections in a row when the action runs (${c.name})`, async () => {
      const native = createFakeLightWindow();
      native.override("resolveSelectionCapture", () => ({ status: "resolved", text: "fox" }));
      const { capsule, handed, ends } = setUp(native);
      if (c.during === "reveal") native.hold("positionAndRevealLightWindowIfLifecycleCurrent");
      const first = capsule.handleTrigger(unreadTrigger("t-1", 2, 4));
      await settle();
      let firstAction: Promise<unknown> = Promise.resolve();
      if (c.during !== "reveal") expect(await first).toBe("shown");
      if (c.during === "action") {
        native.hold("resolveSelectionCapture");
        firstAction = capsule.invokeItem({ itemId: "translate" });
        await settle();
      }
      const second = capsule.handleTrigger(unreadTrigger("t-2", 4, 5));
      native.release("positionAndRevealLightWindowIfLifecycleCurrent");
      native.release("resolveSelectionCapture");
      await Promise.all([first, second, firstAction]);
      expect(await second).toBe("shown");
      expect(ends.map((end) => end.diagnosticId)).toEqual(["t-1", "t-2"]);
      // The first's answer, come too late, is not the capsule's any more.
      expect(handed).toEqual([]);
      expect(useCapsule.getState()).toMatchObject({ visible: true, trigger: { diagnosticId: "t-2" } });
      await capsule.invokeItem({ itemId: "translate" });
      expect(askedGenerations(native)).toEqual(c.during === "action" ? [4, 5] : [5]);
      expect(handed).toEqual([{ id: "t-2", text: "fox" }]);
    });
  }

  it("open the main window for a capsule the native side refuses to show, once per session", async () => {
    const native = createFakeLightWindow();
    native.override("positionAndRevealLightWindowIfLifecycleCurrent", () => null);
    const { capsule, ends } = setUp(native);
    expect(await capsule.handleTrigger(trigger("t-1", { mouse_seq: 2 }))).toBe("failed");
    expect(ends).toEqual([
      {
        diagnosticId: "t-1",
        outcome: "failed",
        stage: "main-fallback",
        presentation: "main",
        revealed: true,
        reason: "native-reveal-refused",
      },
    ]);
    // Read anew once before giving up; the capsule surface is closed after.
    expect(native.count("positionAndRevealLightWindowIfLifecycleCurrent")).toBe(2);
    expect(native.calls.find((call) => call.key === "showMainWindow")!.args).toEqual({ intent: "in_app_action" });
    expect(capsule.registry.state.exclusive).toBeNull();
    const session = capsule.sessions.current!;
    await Promise.all([capsule.fallBackToMain(session, "again"), capsule.fallBackToMain(session, "again")]);
    expect(native.count("showMainWindow")).toBe(1);
    expect(ends).toHaveLength(1);
  });

  it("end as hidden before their end when a click elsewhere puts the capsule away mid-reveal", async () => {
    const native = createFakeLightWindow();
    native.hold("positionAndRevealLightWindowIfLifecycleCurrent");
    const { capsule, ends } = setUp(native);
    const shown = capsule.handleTrigger(trigger("t-1", { mouse_seq: 2 }));
    await settle();
    const dismissed = capsule.dismiss({ source: "mouse", reason: "outside", mouse_seq: 3, x: 900, y: 700 });
    native.release("positionAndRevealLightWindowIfLifecycleCurrent");
    await Promise.all([shown, dismissed]);
    expect(ends).toEqual([
      {
        diagnosticId: "t-1",
        outcome: "failed",
        stage: "native-reveal",
        presentation: "none",
        revealed: false,
        reason: "capsule-hidden-before-terminal",
      },
    ]);
    expect(native.lifecycle.intent).toBe("hide");
  });

  it("ignore a dismiss by the opening click or on the capsule itself, and close on a newer one", async () => {
    const { native, capsule } = setUp();
    await capsule.handleTrigger(trigger("t-1", { mouse_seq: 20 }));
    expect(await capsule.dismiss({ source: "mouse", mouse_seq: 20, x: 1, y: 1 })).toEqual({
      status: "ignored",
      decision: "ignored-same-token",
    });
    expect(
      await capsule.dismiss({
        source: "mouse",
        mouse_seq: 21,
        x: 200,
        y: 320,
        light_window_point_hit: "window-bounds",
      }),
    ).toEqual({ status: "ignored", decision: "ignored-hit-surface" });
    expect(await capsule.dismiss({ source: "keyboard", reason: "physical-key" })).toEqual({ status: "closed" });
    expect(native.count("hideWindowIfLifecycleCurrent")).toBe(1);
    expect(useCapsule.getState()).toMatchObject({ visible: false, surface: null });
    expect(capsule.machine).toBe("idle");
  });

  it("show a storage failure as the capsule's content and end it as failed content", async () => {
    const { capsule, ends } = setUp();
    useCapsule.setState({ bootstrapFailure: { diagnosticId: "cause-1", cause: "settings store locked" } });
    expect(await capsule.handleTrigger(trigger("t-1", { mouse_seq: 2 }))).toBe("failed");
    expect(ends).toEqual([
      {
        diagnosticId: "t-1",
        outcome: "failed",
        stage: "content",
        presentation: "capsule",
        revealed: true,
        reason: "critical-storage-unavailable",
      },
    ]);
    expect(useCapsule.getState().visible).toBe(true);
    // Without a drawn notice the main window opens instead.
    const unmeasured = setUp();
    unmeasured.capsule.setMeasure("capsule", () => undefined);
    expect(await unmeasured.capsule.handleTrigger(trigger("t-2", { mouse_seq: 3 }))).toBe("failed");
    expect(unmeasured.ends).toEqual([
      {
        diagnosticId: "t-2",
        outcome: "failed",
        stage: "main-fallback",
        presentation: "main",
        revealed: true,
        reason: "bootstrap-geometry-unavailable",
      },
    ]);
  });
});

describe("the capsule window's other surfaces", () => {
  beforeEach(() =>
    useCapsule.setState({
      surface: null,
      trigger: null,
      visible: false,
      mini: null,
      toast: null,
      tooltip: null,
      bootstrapFailure: null,
    }),
  );

  it("show the mini panel below the cursor without the focus, and its copied notice through its handoff", async () => {
    const { native, capsule, minis, expiries } = setUp();
    expect(
      await capsule.presentMini({ interactionId: "i-1", text: " brown ", cursorPosition: { x: 400, y: 300 } }),
    ).toBe("presented");
    expect(minis).toEqual(["brown"]);
    expect(
      native.calls.find((call) => call.key === "positionAndRevealLightWindowIfLifecycleCurrent")!.args,
    ).toMatchObject({ x: 220, y: 314, width: 360, height: 120, requiresKeyboardFocus: false });
    expect(native.calls.find((call) => call.key === "setLightWindowHostVisualState")!.args).toEqual({
      materialEnabled: true,
      shadowEnabled: false,
    });
    expect(useCapsule.getState()).toMatchObject({ surface: "mini", visible: true, mini: { text: "brown" } });
    // A toast of its own accord does not push the mini panel away...
    expect(await capsule.showToast("unrelated")).toBe("suppressed");
    // ...its copied notice, opened through the handoff it bound, replaces it.
    const handoff = capsule.bindHandoff();
    expect(await capsule.showToast("Translation copied", handoff)).toBe("shown");
    expect(capsule.registry.state.trace.map((entry) => entry.decision)).toContain("handed-off-interactive-to-passive");
    expect(useCapsule.getState()).toMatchObject({ surface: "toast", toast: { message: "Translation copied" } });
    const toastReveal = native.calls
      .filter((call) => call.key === "positionAndRevealLightWindowIfLifecycleCurrent")
      .at(-1)!;
    // Centred at the bottom of the work area.
    expect(toastReveal.args).toMatchObject({ x: 560, y: 692, width: 160, height: 36 });
    expiries.at(-1)!();
    await settle(60);
    expect(capsule.registry.state.exclusive).toBeNull();
    expect(native.lifecycle.intent).toBe("hide");
  });

  it("show a lookup's notice beside the pointer and put it away when its press ends or a newer press comes", async () => {
    const { native, capsule } = setUp();
    const token = (revision: number) => ({ interactionId: "i-1", revision });
    const notice = (revision: number, kind = "recognizing") => ({
      cursorLookupInteractionToken: token(revision),
      kind,
      messageKey: kind === "recognizing" ? "cursorWord.toast.recognizing" : "cursorWord.toast.noText",
      actions: [],
      at: { x: 400, y: 300 },
    });
    expect(await capsule.showLookupFeedback(notice(1))).toEqual({ status: "shown" });
    expect(useCapsule.getState()).toMatchObject({ surface: "toast", lookupFeedback: { kind: "recognizing" } });
    // Below the pointer, without the focus.
    expect(
      native.calls.filter((call) => call.key === "positionAndRevealLightWindowIfLifecycleCurrent").at(-1)!.args,
    ).toMatchObject({ y: 314, requiresKeyboardFocus: false });
    // Its drawn size comes in: the window takes it and stays by the pointer,
    // not at the bottom of the work area as a passing toast does.
    capsule.setMeasure("toast", () => ({ width: 260, height: 48 }));
    expect(await capsule.resizeSurface("toast")).toBe(true);
    expect(native.calls.at(-1)).toMatchObject({
      key: "setLightWindowGeometryIfLifecycleCurrent",
      args: { y: 314, width: 260, height: 48 },
    });
    // A newer press puts it away; the older press's late notice is not shown.
    expect(capsule.invalidateLookupFeedback({ cursorLookupInteractionToken: token(2) })).toEqual({ invalidated: true });
    await settle(60);
    expect(capsule.registry.state.exclusive).toBeNull();
    expect(await capsule.showLookupFeedback(notice(1, "no_text"))).toEqual({ status: "stale" });
    // The newer press's notice goes when its word shows.
    expect(await capsule.showLookupFeedback(notice(2))).toEqual({ status: "shown" });
    expect(capsule.dismissLookupFeedback({ cursorLookupInteractionToken: token(2) })).toEqual({ dismissed: true });
    await settle(60);
    expect(capsule.registry.state.exclusive).toBeNull();
    expect(native.lifecycle.intent).toBe("hide");
    expect(() => capsule.dismissLookupFeedback({})).toThrow("requires a cursorLookupInteractionToken");
  });

  it("show an interaction asked again while its answer was on its way once, with one run", async () => {
    const { native, capsule, minis } = setUp();
    const ask = { interactionId: "i-1", text: "brown", cursorPosition: { x: 400, y: 300 } };
    const answers = await Promise.all([capsule.presentMini(ask), capsule.presentMini(ask)]);
    expect(answers).toEqual(["presented", "presented"]);
    expect(await capsule.presentMini(ask)).toBe("presented");
    expect(minis).toEqual(["brown"]);
    expect(native.calls.filter((call) => call.key === "positionAndRevealLightWindowIfLifecycleCurrent")).toHaveLength(
      1,
    );
    // The next interaction is shown anew.
    expect(await capsule.presentMini({ ...ask, interactionId: "i-2", text: "fox" })).toBe("presented");
    expect(minis).toEqual(["brown", "fox"]);
  });

  it("give a notice opened by a click the click's pointer session, which then cannot dismiss it", async () => {
    const cases = [
      {
        name: "a click on copy",
        input: "pointer" as const,
        owner: { source: "pointer", mouseSeq: 30, order: 30 },
        opening: "ignored",
      },
      { name: "the keyboard on copy", input: "other" as const, owner: { source: "programmatic" }, opening: "closed" },
    ];
    for (const c of cases) {
      const { capsule } = setUp();
      await capsule.presentMini({ interactionId: "i-1", text: "brown", cursorPosition: { x: 400, y: 300 } });
      // The press on the mini panel's copy button begins a pointer sequence.
      capsule.startPointerSession({ mouse_seq: 30, started_on_capsule: true });
      capsule.startPointerSession({ mouse_seq: "none" });
      const handoff = capsule.bindHandoff(c.input);
      expect(await capsule.showToast("Translation copied", handoff), c.name).toBe("shown");
      const owner = capsule.registry.state.exclusive!;
      expect(owner, c.name).toMatchObject({
        surface: "toast",
        ownerToken: { ...c.owner, transactionId: handoff!.transactionId },
      });
      // Counted tokens stay above the pointer's order.
      if (c.input === "other") expect(owner.ownerToken.order, c.name).toBeGreaterThan(30);
      expect(
        (await capsule.dismiss({ source: "mouse", reason: "outside", mouse_seq: 30, x: 5, y: 5 })).status,
        c.name,
      ).toBe(c.opening);
      if (c.opening === "ignored")
        expect(
          (await capsule.dismiss({ source: "mouse", reason: "outside", mouse_seq: 31, x: 5, y: 5 })).status,
          c.name,
        ).toBe("closed");
      expect(capsule.registry.state.exclusive, c.name).toBeNull();
    }
  });

  it("grow the window with the mini panel's content and put the capsule over it on the next trigger", async () => {
    const { native, capsule } = setUp();
    let height = 120;
    capsule.setMeasure("mini", () => ({ width: 360, height }));
    await capsule.presentMini({ interactionId: "i-1", text: "brown", cursorPosition: { x: 400, y: 300 } });
    height = 240;
    expect(await capsule.resizeSurface("mini")).toBe(true);
    expect(native.calls.at(-1)).toMatchObject({
      key: "setLightWindowGeometryIfLifecycleCurrent",
      args: { height: 240, y: 314 },
      stale: false,
    });
    expect(await capsule.handleTrigger(trigger("t-1", { mouse_seq: 9 }))).toBe("shown");
    expect(useCapsule.getState().surface).toBe("capsule");
    expect(native.calls.some((call) => call.stale)).toBe(false);
  });

  it("show a tooltip beside its anchor", async () => {
    const { native, capsule } = setUp();
    capsule.setMeasure("tooltip", () => ({ width: 120, height: 24 }));
    expect(await capsule.showTooltip({ text: "Vel Quist", x: 600, y: 400 })).toBe("shown");
    expect(native.calls.at(-1)!.args).toMatchObject({ x: 614, y: 388, width: 120, height: 24 });
    expect(capsule.machine).toBe("idle");
  });
});

describe("the capsule's commands", () => {
  beforeEach(() =>
    useCapsule.setState({
      surface: null,
      trigger: null,
      visible: false,
      mini: null,
      toast: null,
      tooltip: null,
      bootstrapFailure: null,
    }),
  );

  it("refuse asks they cannot carry out, each with its reason", async () => {
    const { capsule } = setUp();
    const refusals: Array<[string, () => Promise<unknown>, string]> = [
      [
        "an item while nothing shows",
        () => capsule.invokeItem({ itemId: "translate" }),
        capsuleNotShownText("translate"),
      ],
      ["an unknown item", () => capsule.invokeItem({ itemId: "share" }), unknownCapsuleItemText("share")],
      [
        "a takeover naming no trigger",
        () => capsule.commitTranslationTakeover({}),
        "capsule.commitTranslationTakeover needs the diagnosticId of the trigger",
      ],
      ["a show without text", () => capsule.show({ text: "  " }), "capsule.show needs a text that is not blank"],
      [
        "a mini update naming no session",
        async () => capsule.applyMiniUpdate({ text: "x" }),
        "panelSession.applyMiniUpdate needs the sessionId of the mini panel",
      ],
      [
        "a mini update of a mini panel not shown",
        async () => capsule.applyMiniUpdate({ sessionId: "m-1" }),
        staleMiniText("m-1"),
      ],
      [
        "a mini close naming nothing",
        () => capsule.closeMini({}),
        "panelSession.closeMini needs the sessionId or leaseId of the mini panel",
      ],
      [
        "a lease check naming no lease",
        async () => capsule.validateMiniExpansionLease({}),
        "panelSession.validateMiniExpansionLease needs a leaseId",
      ],
    ];
    for (const [name, ask, error] of refusals) await expect(ask(), name).rejects.toThrow(error);
  });

  it("run the bar's items for the trigger shown and refuse one named for an earlier trigger", async () => {
    const { capsule, handed } = setUp();
    await capsule.handleTrigger(trigger("t-1", { mouse_seq: 3, input_sequence: 4 }));
    await capsule.closeSurface("capsule", "test");
    await capsule.handleTrigger(trigger("t-2", { mouse_seq: 5, input_sequence: 6 }));
    await expect(capsule.invokeItem({ itemId: "translate", diagnosticId: "t-1" })).rejects.toThrow(
      staleCapsuleText("t-1"),
    );
    expect(await capsule.invokeItem({ itemId: "translate", diagnosticId: "t-2" })).toEqual({ invoked: "translate" });
    expect(handed).toEqual([{ id: "t-2", text: "brown" }]);
    expect(capsule.registry.state.exclusive).toBeNull();
    await capsule.handleTrigger(trigger("t-3", { mouse_seq: 7, input_sequence: 8 }));
    expect(await capsule.invokeItem({ itemId: "close" })).toEqual({ invoked: "close" });
    expect(useCapsule.getState().visible).toBe(false);
  });

  it("run a workflow's button on the capsule's text once the bar is gone, its notice in the capsule's window", async () => {
    const ran: Array<[string, string, string | null]> = [];
    const { capsule } = setUp(undefined, {
      runWorkflow: async (workflowId, text, notify) => {
        ran.push([workflowId, text, useCapsule.getState().surface]);
        await notify(`${workflowId} ran`, "failed");
      },
    });
    await capsule.handleTrigger(trigger("t-1", { mouse_seq: 3, input_sequence: 4 }));
    expect(await capsule.invokeItem({ itemId: "workflow:user:w1", diagnosticId: "t-1" })).toEqual({
      invoked: "workflow:user:w1",
    });
    // The bar went before the run; the run's notice shows with its tone.
    expect(ran).toEqual([["user:w1", "brown", null]]);
    expect(useCapsule.getState()).toMatchObject({
      surface: "toast",
      toast: { message: "user:w1 ran", tone: "failed" },
    });
    // Only the person's own workflows are items.
    await capsule.handleTrigger(trigger("t-2", { mouse_seq: 5, input_sequence: 6 }));
    await expect(capsule.invokeItem({ itemId: "workflow:app:cursor-lookup" })).rejects.toThrow(
      unknownCapsuleItemText("workflow:app:cursor-lookup"),
    );
    expect(ran).toHaveLength(1);
  });

  it("record the panel's takeover: the capsule of that trigger goes, a newer one stays, and older input is skipped", async () => {
    const { capsule, ends } = setUp();
    await capsule.handleTrigger(trigger("t-1", { mouse_seq: 3, input_sequence: 10 }));
    expect(await capsule.commitTranslationTakeover({ diagnosticId: "t-1", inputSequence: 10 })).toEqual({
      committed: true,
      closedCapsule: true,
    });
    expect(capsule.registry.state.exclusive).toBeNull();
    expect(await capsule.handleTrigger(trigger("late", { mouse_seq: 4, input_sequence: 9 }))).toBe("skipped");
    expect(await capsule.handleTrigger(trigger("t-2", { mouse_seq: 5, input_sequence: 11 }))).toBe("shown");
    expect(await capsule.commitTranslationTakeover({ diagnosticId: "t-1", inputSequence: 10 })).toEqual({
      committed: true,
      closedCapsule: false,
    });
    expect(useCapsule.getState()).toMatchObject({ surface: "capsule", trigger: { diagnosticId: "t-2" } });
    expect(ends.find((end) => end.diagnosticId === "late")?.reason).toBe("superseded-by-translation-takeover");
  });

  it("show the capsule for a text another window names, at the point it names", async () => {
    const { capsule, native } = setUp();
    expect(await capsule.show({ text: " Guten Tag ", x: 400, y: 300 })).toBe("shown");
    expect(useCapsule.getState()).toMatchObject({
      surface: "capsule",
      visible: true,
      trigger: { text: "Guten Tag", trigger: "programmatic" },
    });
    expect(
      native.calls.find((call) => call.key === "positionAndRevealLightWindowIfLifecycleCurrent")!.args,
    ).toMatchObject({
      x: 310,
      y: 314,
    });
  });

  it("hold the mini panel's expansion lease only while its session shows, and close or update it by name", async () => {
    const { capsule, minis } = setUp();
    await capsule.presentMini({
      interactionId: "i-1",
      text: "brown",
      cursorPosition: { x: 400, y: 300 },
      targetLang: "de",
    });
    const sessionId = useCapsule.getState().mini!.key;
    const lease = capsule.beginMiniExpansion()!;
    expect(capsule.validateMiniExpansionLease({ leaseId: lease.leaseId })).toEqual({ valid: true });
    expect(capsule.validateMiniExpansionLease({ leaseId: "another" })).toEqual({ valid: false });
    expect(capsule.applyMiniUpdate({ sessionId, text: "brown fox" })).toEqual({
      sessionId,
      text: "brown fox",
      targetLang: "de",
    });
    expect(minis).toEqual(["brown", "brown fox"]);
    // The text changed under the lease: the panel would take over another run.
    expect(capsule.validateMiniExpansionLease({ leaseId: lease.leaseId })).toEqual({ valid: false });
    const again = capsule.beginMiniExpansion()!;
    expect(await capsule.closeMini({ leaseId: "another" })).toEqual({ closed: false });
    expect(await capsule.closeMini({ leaseId: again.leaseId, reason: "expanded-to-panel" })).toEqual({ closed: true });
    expect(capsule.registry.state.exclusive).toBeNull();
    expect(capsule.validateMiniExpansionLease({ leaseId: again.leaseId })).toEqual({ valid: false });
    expect(() => capsule.applyMiniUpdate({ sessionId })).toThrow(staleMiniText(sessionId));
  });
});

describe("trigger session records", () => {
  it("take content reports of their own generation only and refuse a shown end without a reveal", () => {
    const ends: CapsuleTerminal[] = [];
    const sessions = createTriggerSessions((end) => void ends.push(end));
    const session = sessions.start("d-1");
    expect(sessions.reportContent("d-1", session.generation + 1, "failed")).toBe(false);
    expect(sessions.reportContent("d-1", session.generation, "degraded")).toBe(false);
    expect(sessions.acknowledgeReveal(session)).toBe(true);
    expect(ends).toEqual([
      {
        diagnosticId: "d-1",
        outcome: "degraded",
        stage: "native-reveal",
        presentation: "capsule",
        revealed: true,
        reason: "content-degraded",
      },
    ]);
    const next = sessions.start("d-2");
    expect(() =>
      sessions.end(next, {
        diagnosticId: "d-2",
        outcome: "shown",
        stage: "native-reveal",
        presentation: "capsule",
        revealed: false,
      }),
    ).toThrow("Capsule shown requires native reveal acknowledgement");
    sessions.acknowledgeReveal(next);
    expect(sessions.reportContent("d-2", next.generation, "failed")).toBe(true);
    expect(sessions.hidden()).toBe(false);
    expect(ends.at(-1)).toEqual({
      diagnosticId: "d-2",
      outcome: "failed",
      stage: "content",
      presentation: "capsule",
      revealed: true,
      reason: "content-failed",
    });
  });
});
