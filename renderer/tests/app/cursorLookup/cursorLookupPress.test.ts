// A press of the lookup shortcut through the lookup node, with the real
// interaction store: it draws into its highlight replacement, says
// "recognizing" only when slow, dismisses its notice once the word shows,
// puts its outline away and tells "no text" or the failure when nothing is
// shown, starts the permission recovery once, and drops an older press's word.
import { describe, expect, it } from "vitest";
import { CursorLookupInteractions } from "../../../src/app/cursorLookup/cursorLookupInteractions";
import {
  cursorCaptureExecutable,
  type PermissionRecoveryTask,
  type CursorLookupNodeParams,
  cursorWordStateKey,
} from "../../../src/app/cursorLookup/cursorLookupWorkflow";
import { type FeedbackNotice, pressState } from "../../../src/app/cursorLookup/cursorLookupPress";
import {
  CursorCaptureProviderError,
  type CursorLookupResult,
  CursorTextUnavailableError,
  type LookupPress,
} from "../../../src/app/cursorLookup/cursorTextLookup";
import { createPermissionRecovery, resumeAnswerOf } from "../../../src/app/cursorLookup/cursorLookupRecovery";

const box = { displayId: "d1", globalLogical: { x: 200, y: 100, width: 40, height: 20 } };
const word = (highlight: { sessionId: number; generation: number }): CursorLookupResult =>
  ({
    outcome: "text",
    text: "quick",
    context: null,
    hit: {
      source: "native_ocr",
      target: { id: "t" },
      anchor: { displayId: "d1", globalLogical: { x: 215, y: 110 } },
      selections: { word: { queryText: "quick", geometry: { fragments: [box], highlightFragments: [box] } } },
    },
    highlight,
    showHighlight: true,
    highlightColor: "#B6F000",
  }) as unknown as CursorLookupResult;

const params: CursorLookupNodeParams = {
  scope: "word",
  showHighlight: true,
  highlightColor: "#B6F000",
  service: null,
  language: null,
};

function setUp(lookup: (press: LookupPress | undefined) => Promise<CursorLookupResult>) {
  const sent: string[] = [];
  const notices: FeedbackNotice[] = [];
  const dismissed: unknown[] = [];
  const hidden: unknown[] = [];
  const recoveries: PermissionRecoveryTask[] = [];
  const timers: Array<{ run: () => void; ms: number; cancelled: boolean }> = [];
  let sessions = 10;
  const interactions = new CursorLookupInteractions({
    bus: () => ({ execute: async (id) => void sent.push(id) }),
    invoke: async (command, args) => {
      if (command === "beginOcrHighlightReplacement") return ++sessions;
      hidden.push((args as { request: unknown }).request);
      return { status: "applied" };
    },
    newId: () => crypto.randomUUID(),
    degraded: (line) => void sent.push(`degraded ${line}`),
  });
  const node = cursorCaptureExecutable({
    lookup: (_params, _cursor, _id, _origin, press) => lookup(press),
    cursorPosition: async () => ({ x: 215, y: 110 }),
    hideHighlight: async (identity) => void hidden.push(identity),
    now: () => 0,
    press: {
      interactions,
      notify: (notice) => void notices.push(notice),
      dismiss: (token) => void dismissed.push(token),
      startRecovery: (task) => void recoveries.push(task),
      setTimer: (run, ms) => {
        const timer = { run, ms, cancelled: false };
        timers.push(timer);
        return () => void (timer.cancelled = true);
      },
    },
  });
  const press = async (retried = false) => {
    const begun = await interactions.begin();
    const workflowState = new Map<string, unknown>(Object.entries(pressState(begun.token, begun.highlight, retried)));
    const run = node.execute({
      runId: "run",
      nodeId: "cursor-capture",
      stepPath: "0",
      params: params as unknown as Record<string, unknown>,
      input: null,
      workflowState,
      signal: new AbortController().signal,
      origin: "direct",
      diagnosticId: "op",
      cursorPosition: { x: 215, y: 110 },
      prompt: async () => "",
    });
    return { begun, workflowState, run };
  };
  return { interactions, press, sent, notices, dismissed, hidden, recoveries, timers };
}

describe("a press of the lookup shortcut", () => {
  it("draws the word into its highlight replacement and dismisses its notice", async () => {
    let given: LookupPress | undefined;
    const t = setUp(async (press) => {
      given = press;
      return word(press!.highlight);
    });
    const { begun, workflowState, run } = await t.press();
    expect(await run).toEqual({ outcome: "output", output: { type: "text", value: "quick" } });
    expect(given).toEqual({ highlight: begun.highlight });
    expect(t.interactions.record).toMatchObject({
      phase: "presenting",
      activeScope: "word",
      highlightIdentity: begun.highlight,
    });
    expect(t.dismissed).toEqual([begun.token]);
    expect(workflowState.get(cursorWordStateKey)).toMatchObject({ cursorLookupInteractionToken: begun.token });
    // The "recognizing" timer of 2 s was set and cleared without firing.
    expect(t.timers).toEqual([expect.objectContaining({ ms: 2000, cancelled: true })]);
    expect(t.notices).toEqual([]);
    expect(t.hidden).toEqual([]);
  });

  it("hands on a text read without its place, presenting nothing that could be outlined", async () => {
    const t = setUp(async (press) => {
      const { hit: _hit, ...found } = word(press!.highlight) as Extract<CursorLookupResult, { outcome: "text" }>;
      return { ...found, showHighlight: false };
    });
    const { begun, workflowState, run } = await t.press();
    expect(await run).toEqual({ outcome: "output", output: { type: "text", value: "quick" } });
    expect(t.interactions.record?.phase).toBe("replacing");
    expect(workflowState.has(cursorWordStateKey)).toBe(false);
    expect(t.dismissed).toEqual([begun.token]);
  });

  it("says it is recognizing when the answer is slow, for the newest press only", async () => {
    let answer!: (result: CursorLookupResult) => void;
    const t = setUp(() => new Promise((done) => (answer = done)));
    const { begun, run } = await t.press();
    t.timers[0]!.run();
    expect(t.notices).toEqual([
      expect.objectContaining({ kind: "recognizing", cursorLookupInteractionToken: begun.token }),
    ]);
    answer(word(begun.highlight));
    await run;
    expect(t.dismissed).toEqual([begun.token]);
  });

  it("puts its outline away, closes and tells of nothing found", async () => {
    const t = setUp(async () => ({ outcome: "cancelled", reason: "no_text", effectiveLanguage: "en-US" }));
    const { begun, run } = await t.press();
    expect(await run).toEqual({ outcome: "cancelled", reason: "no_text" });
    expect(t.hidden).toEqual([begun.highlight]);
    expect(t.sent).toContain("window.invalidateCursorLookupPresentation");
    expect(t.interactions.record?.phase).toBe("closed");
    expect(t.notices).toEqual([
      expect.objectContaining({
        kind: "no_text",
        messageKey: "cursorWord.toast.noText",
        supportingKey: "cursorWord.toast.noTextHint",
        language: "en-US",
        actions: [{ id: "ocr_settings", labelKey: "cursorWord.toast.modifyOcrSettings" }],
      }),
    ]);
  });

  it("tells why it failed, and the run ends cancelled with the failure's code", async () => {
    const failure = new CursorCaptureProviderError(
      "timed_out",
      "ocr_engine",
      "cursor_native_lookup_timed_out",
      "slow",
      "op",
    );
    const t = setUp(async () => {
      throw failure;
    });
    const { begun, run } = await t.press();
    expect(await run).toEqual({ outcome: "cancelled", reason: "cursor_native_lookup_timed_out" });
    expect(t.hidden).toEqual([begun.highlight]);
    expect(t.interactions.record?.phase).toBe("closed");
    expect(t.notices).toEqual([
      expect.objectContaining({ kind: "failure", messageKey: "ocr.captureFailure.timedOut", actions: [] }),
    ]);
  });

  it("starts the permission recovery once; the retry refused again tells the failure", async () => {
    const t = setUp(async () => {
      throw new CursorTextUnavailableError(["accessibility"], "op");
    });
    const first = await t.press();
    expect(await first.run).toEqual({ outcome: "cancelled", reason: "permission_required" });
    expect(t.recoveries).toEqual([
      expect.objectContaining({
        kind: "cursor_text_lookup_accessibility",
        instanceKey: `cursor-lookup:${first.begun.token.interactionId}:${first.begun.token.revision}`,
        recoveries: ["accessibility"],
      }),
    ]);
    expect(t.recoveries[0]!.isCurrent()).toBe(true);
    const retry = await t.press(true);
    expect(await retry.run).toEqual({ outcome: "cancelled", reason: "cursor_text_unavailable" });
    expect(t.recoveries).toHaveLength(1);
    expect(t.recoveries[0]!.isCurrent(), "a newer press ends the task").toBe(false);
    expect(t.notices).toEqual([
      expect.objectContaining({ kind: "failure", messageKey: "ocr.captureFailure.providerUnavailable" }),
    ]);
  });

  it("tells nothing of an older press's failure once a newer press began, and ends it cancelled", async () => {
    let fail!: (error: unknown) => void;
    const t = setUp(() => new Promise((_done, reject) => (fail = reject)));
    const older = await t.press();
    await t.interactions.begin();
    fail(new CursorCaptureProviderError("provider_failed", "ocr_engine", "ocr_failed", "no", "op"));
    expect(await older.run).toEqual({ outcome: "cancelled", reason: "aborted" });
    expect(t.notices).toEqual([]);
  });

  it("passes on an error that is no capture failure", async () => {
    const t = setUp(async () => {
      throw new TypeError("broken");
    });
    const { run } = await t.press();
    await expect(run).rejects.toThrow("broken");
    expect(t.notices).toEqual([]);
  });

  it("drops an older press's word when a newer press began meanwhile", async () => {
    let answer!: (result: CursorLookupResult) => void;
    const t = setUp(() => new Promise((done) => (answer = done)));
    const older = await t.press();
    await t.interactions.begin();
    answer(word(older.begun.highlight));
    expect(await older.run).toEqual({ outcome: "cancelled", reason: "aborted" });
    expect(t.hidden).toEqual([older.begun.highlight]);
    expect(t.dismissed).toEqual([]);
  });
});

describe("the permission recovery of a lookup", () => {
  const task = (current = true): PermissionRecoveryTask => ({
    kind: "cursor_text_lookup",
    instanceKey: "cursor-lookup:i:1",
    token: { interactionId: "i", revision: 1 },
    recoveries: ["accessibility", "screen_recording"],
    at: { x: 5, y: 6 },
    isCurrent: () => current,
  });
  const args = (action: string) => ({
    action,
    cursorLookupInteractionToken: { interactionId: "i", revision: 1 },
    taskKey: "cursor-lookup:i:1",
  });

  it("offers the settings of each permission and one more try at the same point", async () => {
    const notices: FeedbackNotice[] = [];
    const opened: string[] = [];
    const again: unknown[] = [];
    const recovery = createPermissionRecovery({
      notify: (notice) => void notices.push(notice),
      openSettings: async (permission) => void opened.push(permission),
      lookUpAgain: async (at) => (
        again.push(at), { kind: "lookup-executed", result: { status: "success", runId: "r", output: null } }
      ),
      degraded: () => {},
    });
    recovery.start(task());
    expect(notices[0]).toMatchObject({
      kind: "permission",
      messageKey: "cursorWord.permission.cursorTextLookup",
      taskKey: "cursor-lookup:i:1",
      actions: [{ id: "accessibility_settings" }, { id: "screen_recording_settings" }, { id: "retry" }],
    });
    expect(await recovery.act(args("accessibility_settings"))).toEqual({ action: "accessibility_settings" });
    expect(opened).toEqual(["accessibility"]);
    expect(notices, "still offered after the settings opened").toHaveLength(2);
    expect(await recovery.act(args("retry"))).toEqual({ action: "retry", answer: "accepted" });
    expect(again).toEqual([{ x: 5, y: 6 }]);
    await expect(recovery.act(args("retry")), "the task ended with its retry").rejects.toThrow("no longer current");
  });

  it("refuses a task that a newer press made stale", async () => {
    const recovery = createPermissionRecovery({
      notify: () => {},
      openSettings: async () => {},
      lookUpAgain: async () => ({}),
      degraded: () => {},
    });
    recovery.start(task(false));
    await expect(recovery.act(args("retry"))).rejects.toThrow("no longer current");
  });

  it("opens the screen-recording settings a refused capture's notice offers, with no task", async () => {
    const opened: string[] = [];
    const notices: FeedbackNotice[] = [];
    const recovery = createPermissionRecovery({
      notify: (notice) => void notices.push(notice),
      openSettings: async (permission) => void opened.push(permission),
      lookUpAgain: async () => ({}),
      degraded: () => {},
    });
    expect(await recovery.act({ ...args("screen_recording_settings"), taskKey: undefined })).toEqual({
      action: "screen_recording_settings",
    });
    expect(opened).toEqual(["screen_recording"]);
    expect(notices).toEqual([]);
  });

  it("names what came of the retry", () => {
    const cases: Array<[unknown, string]> = [
      [{ status: "success", runId: "r", output: null }, "accepted"],
      [{ status: "failure", runId: "r", error: "cursor_text_unavailable: accessibility" }, "permission_blocked"],
      [{ status: "failure", runId: "r", error: "cursor_native_lookup_timed_out: slow" }, "non_permission_failure"],
      [{ status: "cancelled", runId: "r", reason: "cursor_text_unavailable" }, "permission_blocked"],
      [{ status: "cancelled", runId: "r", reason: "cursor_native_lookup_timed_out" }, "non_permission_failure"],
      [{ status: "cancelled", runId: "r", reason: "no_text" }, "non_permission_failure"],
      [{ status: "superseded" }, "non_permission_failure"],
    ];
    for (const [result, named] of cases) expect(resumeAnswerOf({ kind: "lookup-executed", result })).toBe(named);
    // A run's answer that did not come through the trigger is no answer of the retry.
    expect(resumeAnswerOf({ status: "success", runId: "r", output: null })).toBe("non_permission_failure");
  });
});
