// The cursor text lookup against a native side that answers as the program
// does: the answer checked before use, the word outlined with the colour
// normalised, the calls in order, and every failure turned into a provider
// error with its reason, stage and code, the highlight hidden.
import { afterEach, describe, expect, it, vi } from "vitest";
import { normalizeHighlightColor, readCursorCaptureAnswer } from "../../../src/app/cursorLookup/cursorCaptureAnswer";
import {
  CursorCaptureProviderError,
  lookupDurationBucket,
  runCursorTextLookup,
} from "../../../src/app/cursorLookup/cursorTextLookup";
import { lookupHost, selection } from "./lookupHost";

const rect = (x: number, y: number, width: number, height: number) => ({ x, y, width, height });
const success = {
  status: "success",
  hit: {
    source: "native_ocr",
    target: { id: "0123456789abcdef" },
    anchor: { displayId: "d1", globalLogical: { x: 215, y: 110 } },
    selections: {
      word: selection("brown", rect(200, 100, 40, 20)),
      sentence: selection("The quick brown fox", rect(100, 100, 200, 20)),
    },
  },
};

function host(answer: unknown | (() => Promise<unknown>)) {
  const events: { event: string; props: Record<string, unknown> }[] = [];
  const { fake, calls, lines, entries } = lookupHost(
    { ocrCursorCapture: () => (typeof answer === "function" ? (answer as () => Promise<unknown>)() : answer) },
    { language: () => "zh-Hans", track: (event, props) => void events.push({ event, props }) },
  );
  return { fake, calls, lines, entries, events };
}

describe("cursor text lookup", () => {
  it("outlines the word under the pointer and gives its text with the sentence as context", async () => {
    const { fake, calls, lines } = host(success);
    const result = await runCursorTextLookup(fake, { highlightColor: "#00d5ff" }, { x: 322.4, y: 165 }, "op-1");
    expect(result).toMatchObject({ outcome: "text", text: "brown", context: "The quick brown fox" });
    expect(calls.map((c) => c.command)).toEqual([
      "beginOcrHighlightSession",
      "ocrCursorCapture",
      "showOcrWordHighlight",
    ]);
    expect(calls[1]!.args).toMatchObject({ x: 322, y: 165, scope: "word", lang: "zh-CN", cjkLatinSpace: true });
    expect(calls[2]!.args).toEqual({
      request: {
        sessionId: 7,
        generation: 1,
        writingLayout: "horizontal",
        diagnosticId: "op-1",
        fragments: success.hit.selections.word.geometry.highlightFragments,
        color: "#00D5FF",
      },
    });
    expect(lines).toEqual(["[ocr.capture.started]", "[ocr.capture.route]", "[ocr.capture.completed]"]);
  });

  it.each([
    ["a failure", { status: "failure", code: "ocr_timed_out", diagnostic: "slow" }, "timed_out", "ocr_engine"],
    ["unavailable", { status: "unavailable", recoveries: ["screen_recording"] }, "provider_unavailable", "capability"],
    ["an unknown key", { ...success, extra: 1 }, "invalid_ocr_output", "ipc"],
    [
      "a structured failure with its stage",
      { status: "failure", code: "structured_failed", diagnostic: "no", failureStage: "platform" },
      "provider_failed",
      "platform",
    ],
  ])("turns %s into a provider error and hides the highlight", async (_what, answer, reason, stage) => {
    const { fake, calls } = host(answer);
    const failed = await runCursorTextLookup(fake, {}, { x: 1, y: 1 }, "op-2").catch((error: unknown) => error);
    expect(failed).toBeInstanceOf(CursorCaptureProviderError);
    expect(failed).toMatchObject({ reason, failureStage: stage });
    await new Promise((done) => setTimeout(done, 0));
    expect(calls.map((c) => c.command)).toContain("hideOcrWordHighlight");
  });

  describe("at the run's deadline", () => {
    afterEach(() => {
      vi.useRealTimers();
    });

    it.each([
      ["a workflow's run", "workflow", undefined],
      ["a press", "direct", { highlight: { sessionId: 3, generation: 1 } }],
    ] as const)(
      "fails %s with the task deadline, logs the route it took and hides the outline",
      async (_what, origin, press) => {
        vi.useFakeTimers();
        const { fake, calls, entries } = host(() => new Promise(() => {}));
        const failed = runCursorTextLookup(fake, {}, { x: 1, y: 1 }, "op-4", origin, press).catch(
          (error: unknown) => error,
        );
        await vi.advanceTimersByTimeAsync(5000);
        expect(await failed).toMatchObject({
          reason: "timed_out",
          failureStage: "ipc",
          failureCode: "cursor_native_lookup_timed_out",
          diagnostic: "cursor lookup exceeded its 5000ms task deadline",
        });
        const completed = entries.find((entry) => entry.line === "[ocr.capture.completed]");
        expect(completed?.fields).toMatchObject({
          outcome: "timed_out",
          stage: "capture",
          route: {
            scope: "word",
            route: "native",
            routeReason: "no_extension_service_requested",
            serviceId: "native",
            language: "zh-CN",
          },
        });
        await vi.advanceTimersByTimeAsync(100);
        expect(calls.map((c) => c.command)).toContain("hideOcrWordHighlight");
      },
    );

    it("keeps the route unresolved and the scope invalid when the lookup refuses the scope", async () => {
      const { fake, entries } = host(success);
      await runCursorTextLookup(fake, { scope: "page" }, { x: 1, y: 1 }, "op-5").catch(() => {});
      const completed = entries.find((entry) => entry.line === "[ocr.capture.completed]");
      expect(completed?.fields).toMatchObject({
        failureCode: "unsupported_scope",
        route: { scope: "invalid", route: "unresolved", routeReason: "unresolved" },
      });
    });
  });

  it.each([
    ["a text", success, "success", {}],
    ["no text", { status: "no_text" }, "canceled", {}],
    [
      "a failure",
      { status: "failure", code: "ocr_failed", diagnostic: "no" },
      "failed",
      { error_type: "cursor_capture_failed" },
    ],
  ])("sends the usage events of %s", async (_what, answer, result, extra) => {
    const { fake, events } = host(answer);
    await runCursorTextLookup(fake, {}, { x: 1, y: 1 }, "op-6").catch(() => {});
    expect(events).toEqual([
      { event: "ocr_triggered", props: { feature_id: "cursor_ocr_lookup", ocr_mode: "cursor_lookup" } },
      {
        event: "ocr_completed",
        props: {
          feature_id: "cursor_ocr_lookup",
          ocr_mode: "cursor_lookup",
          duration_bucket: "lt_1s",
          duration_ms: 0,
          has_usable_result: result === "success",
          result_bucket: result,
          terminal_reason: result === "canceled" ? "canceled" : "completed",
          ...extra,
        },
      },
    ]);
  });

  it.each([
    [999, "lt_1s"],
    [1000, "1s_3s"],
    [2999, "1s_3s"],
    [3000, "3s_10s"],
    [10_000, "10s_30s"],
    [30_000, "30s_plus"],
  ])("puts %i ms in the bucket %s", (ms, bucket) => {
    expect(lookupDurationBucket(ms)).toBe(bucket);
  });

  it("logs an error that is no provider error as unclassified, its provider unresolved", async () => {
    const { fake, entries } = host(success);
    fake.language = () => {
      throw new Error("settings are gone");
    };
    const failed = await runCursorTextLookup(fake, {}, { x: 1, y: 1 }, "op-7").catch((error: unknown) => error);
    expect(failed).toMatchObject({ failureStage: "unclassified", failureCode: "unexpected_capture_error" });
    const completed = entries.find((entry) => entry.line === "[ocr.capture.completed]");
    expect(completed?.fields).toMatchObject({
      reason: "provider_failed",
      failureStage: "unclassified",
      failureCode: "unexpected_capture_error",
      provider: "unresolved",
      cause: "Error: settings are gone",
    });
  });

  it("answers no text and busy as a cancelled lookup", async () => {
    for (const status of ["no_text", "busy"] as const) {
      const { fake } = host({ status });
      expect(await runCursorTextLookup(fake, {}, { x: 1, y: 1 }, "op-3")).toEqual({
        outcome: "cancelled",
        reason: status,
      });
    }
  });
});

describe("cursor capture answer", () => {
  it("refuses geometry whose fragments fall outside their highlight", () => {
    const broken = structuredClone(success);
    broken.hit.selections.word.geometry.highlightFragments = [{ displayId: "d1", globalLogical: rect(0, 0, 5, 5) }];
    expect(readCursorCaptureAnswer(broken)).toBeNull();
    expect(readCursorCaptureAnswer(success)).not.toBeNull();
    expect(readCursorCaptureAnswer({ status: "no_text", effectiveLanguage: " " })).toBeNull();
    expect(
      readCursorCaptureAnswer({
        status: "failure",
        code: "ocr_failed",
        diagnostic: "x",
        nativeErrorCode: "0x8007000e",
      }),
    ).toBeNull();
  });

  it.each([
    ["#b6f000", "#B6F000"],
    ["#FF2BD6", "#FF2BD6"],
    ["green", "#B6F000"],
    ["#12345", "#B6F000"],
  ])("normalises the colour %s to %s", (given, sent) => {
    expect(normalizeHighlightColor(given)).toBe(sent);
  });
});
