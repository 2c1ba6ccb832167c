import { describe, expect, it, vi } from "vitest";
import {
  type CaptureFailureNotice,
  type HistoryCapture,
  type ManagedImage,
  type ScreenshotOcrHost,
  type ScreenshotOcrResult,
  ScreenshotOcrController,
  parseTerminalEvent,
  settle,
} from "../../../src/app/screenshotOcr/screenshotOcrSession";
import { OcrDisabledError, ScreenTextError } from "../../../src/app/screenshotOcr/screenTextCapture";
import { nativeOcrService } from "../../../src/shared/ocrServiceResolution";
import { settles } from "../../support/settles";

// The system's engine with English and Simplified Chinese installed.
const native = nativeOcrService({
  languages: [
    { code: "en-US", label: "English (United States)" },
    { code: "zh-Hans-CN", label: "Chinese (Simplified)" },
  ],
});
const recognition = {
  serviceId: "native",
  lang: "auto",
  modes: native.modes,
  services: [{ id: "native", name: "native" }],
};
const autoMode = { value: "auto", label: "auto" };

const image: ManagedImage = {
  kind: "managed-image",
  assetId: "11111111-2222-4333-8444-555555555555",
  leaseId: "66666666-7777-4888-9999-aaaaaaaaaaaa",
  width: 1000,
  height: 300,
  mimeType: "image/bmp",
  byteSize: 900054,
};
const segment = {
  displayId: "windows-monitor-0",
  sourceImagePixelRect: { x: 0, y: 0, width: 1000, height: 300 },
  outputPixelRect: { x: 0, y: 0, width: 1000, height: 300 },
  scaleFactor: 1,
};
const done = (sessionId: number) => ({
  status: "success",
  sessionId,
  generation: sessionId,
  managedImage: image,
  imageWidth: 1000,
  imageHeight: 300,
  segments: [segment],
});

function host(overrides: Partial<ScreenshotOcrHost> = {}) {
  const shown: ScreenshotOcrResult[] = [];
  const released: ManagedImage[] = [];
  const logs: string[] = [];
  // Every host call in order, so the history copy is seen before the release.
  const calls: string[] = [];
  const kept: HistoryCapture[] = [];
  const notices: string[] = [];
  const failures: CaptureFailureNotice[] = [];
  const showFailures: unknown[] = [];
  const copied: string[] = [];
  const events: [string, Record<string, unknown>][] = [];
  const line = (kind: string) => (text: string, fields?: Record<string, unknown>) =>
    void logs.push(`${kind} ${text} ${JSON.stringify(fields ?? {})}`);
  const value: ScreenshotOcrHost = {
    ocrEnabled: () => true,
    notifyDisabled: () => void notices.push("disabled"),
    startOverlay: vi.fn(async (sessionId: number) => ({ status: "started", sessionId, generation: sessionId })),
    services: async () => [native],
    recognize: vi.fn(async () => ({ text: "Hello world\nsecond line" })),
    detectQr: vi.fn(async () => []),
    show: vi.fn(async (result: ScreenshotOcrResult) => void shown.push(result)),
    release: vi.fn(async (handle: ManagedImage) => {
      calls.push("release");
      released.push(handle);
    }),
    historyRetention: () => "unlimited",
    keepInHistory: vi.fn(async (capture: HistoryCapture) => {
      calls.push("history");
      kept.push(capture);
      return "written";
    }),
    keepReadingInHistory: vi.fn(async () => "written"),
    notifyCaptureFailed: (failure: CaptureFailureNotice) => {
      notices.push(failure.detail);
      failures.push(failure);
    },
    notifyShowFailed: (error: unknown) => void showFailures.push(error),
    autoCopy: () => true,
    copyText: vi.fn(async (text: string) => void copied.push(text)),
    track: (event: string, props: Record<string, unknown>) => void events.push([event, props]),
    newId: () => "capture-1",
    now: () => 0,
    log: {
      step: line("step"),
      expectedSkip: line("skip"),
      terminalResult: line("result"),
      terminalFailure: line("failure"),
      unavailable: line("unavailable"),
      degraded: line("degraded"),
      safetyRejected: line("rejected"),
    },
    ...overrides,
  };
  return { value, shown, released, logs, calls, kept, notices, failures, showFailures, copied, events };
}

describe("screenshot OCR session", () => {
  it("shows the recognised text with the picture and gives the picture back", async () => {
    const h = host();
    const controller = new ScreenshotOcrController(h.value);
    expect(await controller.start()).toBe("started");
    await controller.onTerminal(done(1));
    expect(h.shown).toEqual([
      {
        captureId: "capture-1",
        image,
        text: "Hello world\nsecond line",
        qrCodes: [],
        status: "done",
        failures: [],
        recognition,
        autoCopy: { status: "copied", count: 23 },
        source: "screenshot",
      },
    ]);
    expect(h.copied).toEqual(["Hello world\nsecond line"]);
    expect(h.value.startOverlay).toHaveBeenCalledWith(1, null);
    expect(h.value.recognize).toHaveBeenCalledWith(image, "auto", native);
    expect(h.released).toEqual([image]);
    expect(controller.busy).toBe(false);
    // The capture is in the history with its picture, copied before the picture is given back.
    expect(h.kept).toEqual([
      {
        captureId: "capture-1",
        sourceKind: "screenshot",
        image,
        width: 1000,
        height: 300,
        text: "Hello world\nsecond line",
        elapsedMs: 0,
        serviceId: "native",
        mode: autoMode,
      },
    ]);
    expect(h.calls).toEqual(["history", "release"]);
    expect(h.logs.some((l) => l.startsWith("step [ocr.history.persisted]"))).toBe(true);
    expect(h.notices).toEqual([]);
  });

  it("reads with the user's default service, an extension's among them, and again with another", async () => {
    const vision = {
      id: "service:vision#default:ocr",
      source: "extension" as const,
      name: "Vision",
      modes: [
        { value: "en", label: "English" },
        { value: "ja", label: "Japanese" },
      ],
    };
    const h = host({
      services: async () => [vision, native],
      recognize: vi.fn(async (_image: ManagedImage, lang: string, service) => ({ text: `${service.id} ${lang}` })),
    });
    const controller = new ScreenshotOcrController(h.value);
    await controller.start();
    await controller.onTerminal(done(1));
    expect(h.shown[0]).toMatchObject({
      text: "service:vision#default:ocr en",
      recognition: {
        serviceId: vision.id,
        lang: "en",
        modes: vision.modes,
        services: [
          { id: vision.id, name: "Vision" },
          { id: "native", name: "native" },
        ],
      },
    });
    expect(h.kept[0]).toMatchObject({ serviceId: vision.id, mode: { value: "en" } });
    // The OCR window picks the system's engine: its own languages come back with the reading.
    expect(
      await controller.reRecognize({ serviceId: "native", image, lang: "auto", captureId: "capture-1" }),
    ).toMatchObject({ status: "done", text: "native auto", serviceId: "native", modes: native.modes });
    expect(
      await controller.reRecognize({ serviceId: vision.id, image, lang: "ja", captureId: "capture-1" }),
    ).toMatchObject({ status: "done", text: `${vision.id} ja`, modes: vision.modes });
  });

  it("lets an extension's service read only under its usage conditions, and counts each reading it gave", async () => {
    const vision = {
      id: "service:vision#default:ocr",
      source: "extension" as const,
      name: "Vision",
      modes: [autoMode],
    };
    let readings = 0;
    const asked: string[] = [];
    const h = host({
      services: async () => [vision, native],
      // One reading a day: the second is over the limit.
      failedUsageCondition: vi.fn(async (service, operation, sourceKind) => {
        asked.push(`${service.id} ${operation} ${sourceKind}`);
        return readings >= 1 ? "usageLimits" : null;
      }),
      recordUsage: vi.fn(async () => void (readings += 1)),
    });
    const controller = new ScreenshotOcrController(h.value);
    await controller.start();
    await controller.onTerminal(done(1));
    expect(h.shown[0]).toMatchObject({ status: "done", text: "Hello world\nsecond line" });
    expect(readings).toBe(1);

    await controller.start();
    await controller.onTerminal(done(2));
    expect(h.shown[1]).toMatchObject({ status: "error", failure: { kind: "conditions_failed" } });
    expect(h.value.recognize).toHaveBeenCalledTimes(1);
    expect(h.logs).toContain(
      `skip [ocr.stage.skipped] ${JSON.stringify({ reason: "conditions-not-met", serviceId: vision.id, field: "usageLimits" })}`,
    );
    expect(h.logs.some((l) => l.startsWith("unavailable [ocr.recognize.unavailable]"))).toBe(true);
    // The system's engine has no usage conditions: it reads the same picture.
    expect(
      await controller.reRecognize({ serviceId: "native", image, lang: "auto", captureId: "capture-1" }),
    ).toMatchObject({ status: "done" });
    expect(asked).toEqual([`${vision.id} recognize screenshot`, `${vision.id} recognize screenshot`]);
    expect(readings).toBe(1);
  });

  it("prepares the OCR window while the area is dragged and gives the preparation back when the overlay ends", async () => {
    const released: number[] = [];
    const h = host({
      prepareOcrWindow: vi.fn(async () => 7),
      releaseOcrWindowPreparation: vi.fn(async (lease: number) => void released.push(lease)),
    });
    const controller = new ScreenshotOcrController(h.value);
    await controller.start();
    expect(h.value.prepareOcrWindow).toHaveBeenCalledTimes(1);
    await controller.onTerminal({ status: "user_cancelled", sessionId: 1, generation: 1 });
    await vi.waitFor(() => expect(released).toEqual([7]), settles);

    // A preparation that fails is only logged; the capture goes on.
    const failing = host({ prepareOcrWindow: vi.fn(async () => Promise.reject(new Error("no host"))) });
    const again = new ScreenshotOcrController(failing.value);
    expect(await again.start()).toBe("started");
    await vi.waitFor(
      () =>
        expect(failing.logs).toContain(
          `degraded [ocr.capture-prewarm.degraded] ${JSON.stringify({ error: "no host" })}`,
        ),
      settles,
    );
    await again.onTerminal(done(1));
    expect(failing.shown[0]).toMatchObject({ status: "done" });

    // A release that fails is logged as the preparation's own failure.
    const unreleased = host({
      prepareOcrWindow: vi.fn(async () => 9),
      releaseOcrWindowPreparation: vi.fn(async () => Promise.reject(new Error("gone"))),
    });
    const third = new ScreenshotOcrController(unreleased.value);
    await third.start();
    await third.onTerminal({ status: "user_cancelled", sessionId: 1, generation: 1 });
    await vi.waitFor(
      () =>
        expect(unreleased.logs).toContain(
          `degraded [ocr.window-preparation.release.failed] ${JSON.stringify({ error: "gone" })}`,
        ),
      settles,
    );
    expect(unreleased.logs.some((l) => l.includes("[ocr.capture-prewarm.degraded]"))).toBe(false);
  });

  it("times recognition and QR detection each from the start and names the slower one", async () => {
    let clock = 100;
    let readText: (answer: { text: string }) => void = () => {};
    let readCodes: (codes: never[]) => void = () => {};
    const h = host({
      now: () => clock,
      recognize: vi.fn(() => new Promise<{ text: string }>((resolve) => (readText = resolve))),
      detectQr: vi.fn(() => new Promise<never[]>((resolve) => (readCodes = resolve))),
    });
    const controller = new ScreenshotOcrController(h.value);
    await controller.start();
    const terminal = controller.onTerminal(done(1));
    await vi.waitFor(() => expect(h.value.detectQr).toHaveBeenCalled(), settles);
    clock = 140;
    readText({ text: "Hello" });
    await vi.waitFor(() => expect(h.logs.some((l) => l.includes("[ocr.history.persisted]"))).toBe(true), settles);
    clock = 165;
    readCodes([]);
    await terminal;
    expect(h.logs).toContain('step [ocr.recognize.completed] {"durationMs":40}');
    expect(h.logs).toContain(
      'step [ocr.pipeline-timing.completed] {"bottleneck":"qr_detect","recognizeMs":40,"qrDetectMs":65}',
    );
  });

  it("keeps nothing in the history when it is off or recognition failed, and survives a failed write", async () => {
    const cases: { name: string; overrides: Partial<ScreenshotOcrHost>; kept: number; line?: string }[] = [
      { name: "retention none", overrides: { historyRetention: () => "none" }, kept: 0 },
      {
        name: "recognition failed",
        overrides: {
          recognize: async () => {
            throw new Error("engine");
          },
        },
        kept: 0,
      },
      {
        name: "history write failed",
        overrides: {
          keepInHistory: async () => {
            throw new Error("disk full");
          },
        },
        kept: 0,
        line: "degraded [ocr.history.persist.failed]",
      },
    ];
    for (const c of cases) {
      const h = host(c.overrides);
      const controller = new ScreenshotOcrController(h.value);
      await controller.start();
      await controller.onTerminal(done(1));
      expect(h.kept, c.name).toHaveLength(c.kept);
      expect(h.released, c.name).toEqual([image]);
      expect(h.shown, c.name).toHaveLength(1);
      expect(controller.busy, c.name).toBe(false);
      if (c.line)
        expect(
          h.logs.some((l) => l.startsWith(c.line!)),
          c.name,
        ).toBe(true);
    }
  });

  it("tells the user when the screen area was not captured, not when they cancelled", async () => {
    const failed = host();
    const controller = new ScreenshotOcrController(failed.value);
    await controller.start();
    await controller.onTerminal({
      status: "failure",
      sessionId: 1,
      generation: 1,
      reason: "timed_out",
      diagnostic: "no frame",
    });
    expect(failed.notices).toEqual(["no frame"]);
    expect(controller.busy).toBe(false);

    const refused = host({
      startOverlay: async () => ({ status: "failure", sessionId: 1, generation: 1, reason: "provider_failed" }),
    });
    await new ScreenshotOcrController(refused.value).start();
    expect(refused.notices).toEqual(["provider_failed"]);

    const cancelled = host();
    const again = new ScreenshotOcrController(cancelled.value);
    await again.start();
    await again.onTerminal({ status: "user_cancelled", sessionId: 1, generation: 1 });
    expect(cancelled.notices).toEqual([]);
    expect(cancelled.kept).toEqual([]);

    // A notice that cannot be shown is logged; the session still ends.
    const broken = host({
      notifyCaptureFailed: () => {
        throw new Error("no toaster");
      },
    });
    const last = new ScreenshotOcrController(broken.value);
    await last.start();
    await last.onTerminal({ status: "failure", sessionId: 1, generation: 1, reason: "not_granted" });
    expect(broken.logs.some((l) => l.startsWith("degraded [ocr.capture-callback.degraded]"))).toBe(true);
    expect(last.busy).toBe(false);
  });

  it("offers the screen-capture recovery when the system refuses, not again after a refused retry", async () => {
    const refusal = { status: "failure", reason: "not_granted" };
    const starts: number[] = [];
    const h = host({
      startOverlay: vi.fn(async (sessionId: number) => {
        starts.push(sessionId);
        // Refused at the start twice, then granted.
        return starts.length <= 2
          ? { ...refusal, sessionId, generation: sessionId }
          : { status: "started", sessionId, generation: sessionId };
      }),
    });
    const controller = new ScreenshotOcrController(h.value);
    expect(await controller.start()).toBe("failed");
    expect(h.failures).toEqual([
      { id: "screen-capture:1", detail: "not_granted", reason: "not_granted", recovery: true },
    ]);
    expect(h.logs.some((l) => l.startsWith("unavailable [ocr.capture.failed]") && l.includes("not_granted"))).toBe(
      true,
    );
    // The retry is refused again: the failure is told, the recovery not offered again.
    expect(await controller.retryCapture()).toBe("failed");
    expect(h.failures[1]).toMatchObject({ reason: "not_granted", recovery: false });
    // The retry leaves the OCR window, which asked for it, out of the picture.
    expect(h.value.startOverlay).toHaveBeenLastCalledWith(2, "ocr");
    // Granted now: the retried capture is read as any other.
    expect(await controller.retryCapture()).toBe("started");
    await controller.onTerminal(done(3));
    expect(h.shown).toHaveLength(1);
    // A refusal in the terminal event offers the recovery too; other reasons do not.
    const late = host();
    const again = new ScreenshotOcrController(late.value);
    await again.start();
    await again.onTerminal({ status: "failure", sessionId: 1, generation: 1, reason: "not_granted" });
    await again.start();
    await again.onTerminal({
      status: "failure",
      sessionId: 2,
      generation: 2,
      reason: "no_frame",
      diagnostic: "no frame",
    });
    expect(late.failures.map((f) => [f.reason, f.recovery])).toEqual([
      ["not_granted", true],
      ["no_frame", false],
    ]);
  });

  it("skips a second start while the overlay is open, and stale or repeated events", async () => {
    const h = host();
    const controller = new ScreenshotOcrController(h.value);
    await controller.start();
    expect(await controller.start()).toBe("in-progress");
    await controller.onTerminal({ status: "user_cancelled", sessionId: 7, generation: 7 });
    expect(controller.busy).toBe(true);
    await controller.onTerminal({ status: "user_cancelled", sessionId: 1, generation: 1 });
    await controller.onTerminal({ status: "user_cancelled", sessionId: 1, generation: 1 });
    expect(controller.busy).toBe(false);
    expect(h.shown).toEqual([]);
    expect(h.logs.filter((l) => l.includes("stale-session"))).toHaveLength(2);
    // A picture of a stale session is given back at once.
    await controller.onTerminal(done(9));
    expect(h.released).toEqual([image]);
  });

  it("a malformed terminal event of the waiting capture ends it as failed; any other is refused", async () => {
    const cases = [
      {
        name: "the waiting capture's, without its picture",
        payload: { status: "success", sessionId: 1, generation: 1, imageWidth: 1000, imageHeight: 300 },
        line: 'failure [ocr.capture.failed] {"stage":"terminal_parse","sessionId":1}',
        busy: false,
        notices: 1,
        released: [],
      },
      {
        name: "the waiting capture's, with its picture but no segments",
        payload: { ...done(1), segments: [] },
        line: 'failure [ocr.capture.failed] {"stage":"terminal_parse","sessionId":1}',
        busy: false,
        notices: 1,
        released: [image],
      },
      {
        name: "another capture's",
        payload: { status: "failure", sessionId: 4, generation: 4 },
        line: "rejected [ocr.capture-terminal.invalid] {}",
        busy: true,
        notices: 0,
        released: [],
      },
      {
        name: "no record",
        payload: null,
        line: "rejected [ocr.capture-terminal.invalid] {}",
        busy: true,
        notices: 0,
        released: [],
      },
    ];
    for (const c of cases) {
      const h = host();
      const controller = new ScreenshotOcrController(h.value);
      await controller.start();
      await controller.onTerminal(c.payload);
      expect(h.logs.at(-1), c.name).toBe(c.line);
      expect(controller.busy, c.name).toBe(c.busy);
      expect(h.failures, c.name).toHaveLength(c.notices);
      expect(h.released, c.name).toEqual(c.released);
      expect(h.shown, c.name).toEqual([]);
    }
  });

  it("a capture read after a newer one started is kept in the history, not shown", async () => {
    let answer: (value: { text: string }) => void = () => {};
    const h = host({
      recognize: vi.fn(
        () =>
          new Promise<{ text: string }>((resolve) => {
            answer = resolve;
          }),
      ),
    });
    const controller = new ScreenshotOcrController(h.value);
    await controller.start();
    const first = controller.onTerminal(done(1));
    await vi.waitFor(() => expect(h.value.recognize).toHaveBeenCalledTimes(1), settles);
    expect(await controller.start()).toBe("started");
    answer({ text: "older words" });
    await first;
    expect(h.logs).toContain('skip [ocr.recognize.skipped] {"reason":"stale-session","sessionId":1}');
    expect(h.shown).toEqual([]);
    expect(h.copied).toEqual([]);
    expect(h.kept.map((capture) => capture.text)).toEqual(["older words"]);
    expect(h.calls).toEqual(["history", "release"]);
    expect(controller.busy).toBe(true);
  });

  it("an OCR window that does not open for the result is told to the user; the capture is still kept", async () => {
    const refused = new Error("window gone");
    const h = host({ show: vi.fn(async () => Promise.reject(refused)) });
    const controller = new ScreenshotOcrController(h.value);
    await controller.start();
    await controller.onTerminal(done(1));
    expect(h.showFailures).toEqual([refused]);
    expect(h.logs).toContain('degraded [ocr.display.failed] {"operation":"show-panel","error":"window gone"}');
    expect(h.kept).toHaveLength(1);
    expect(h.released).toEqual([image]);
    expect(controller.busy).toBe(false);
  });

  it("refused starts end the session", async () => {
    const cases = [
      { name: "failure answer", answer: { status: "failure", sessionId: 1, generation: 1, reason: "provider_failed" } },
      { name: "another session", answer: { status: "started", sessionId: 5, generation: 5 } },
    ];
    for (const c of cases) {
      const h = host({ startOverlay: async () => c.answer });
      const controller = new ScreenshotOcrController(h.value);
      expect(await controller.start(), c.name).toBe("failed");
      expect(controller.busy, c.name).toBe(false);
    }
  });

  it("keeps the text when QR detection fails, and reads QR codes when there is no text", async () => {
    expect(settle({ ok: true, text: "text" }, { ok: false, error: "not available" })).toEqual({
      text: "text",
      qrCodes: [],
      status: "done",
      failures: [{ facet: "qr", error: "not available" }],
    });
    const code = { text: "https://example.org/", box: { x: 0, y: 0, width: 10, height: 10 } };
    expect(settle({ ok: true, text: "  " }, { ok: true, codes: [code] }).text).toBe("https://example.org/");
    expect(settle({ ok: false, error: "engine" }, { ok: true, codes: [] }).status).toBe("error");
    expect(settle({ ok: true, text: "" }, { ok: true, codes: [] }).status).toBe("empty");
  });

  it("refuses terminal payloads that break their shape", () => {
    const cases: [unknown, boolean][] = [
      [done(1), true],
      [{ ...done(1), segments: [] }, false],
      [{ ...done(1), imageWidth: 0 }, false],
      [{ status: "failure", sessionId: 1, generation: 1, reason: "timed_out" }, true],
      [{ status: "user_cancelled", sessionId: -1, generation: 1 }, false],
      [{ status: "other", sessionId: 1, generation: 1 }, false],
    ];
    for (const [payload, valid] of cases) expect(parseTerminalEvent(payload) !== null).toBe(valid);
  });

  it("shows why nothing was read when the recognition fails, by the failure's kind", async () => {
    const cases: { name: string; error: unknown; qr?: string; failure?: Record<string, unknown> }[] = [
      {
        name: "engine refused the picture",
        error: { code: "recognize_failed", message: "RecognizeAsync failed: 0x80004005" },
        failure: { kind: "recognize_failed", message: "RecognizeAsync failed: 0x80004005" },
      },
      {
        name: "no language pack",
        error: { code: "lang_pack_missing", lang: "ja" },
        failure: { kind: "lang_pack_missing", lang: "ja" },
      },
      {
        name: "a thrown error",
        error: new Error("bus closed"),
        failure: { kind: "extension_error", message: "bus closed" },
      },
      // A QR code stands in for the text: no failure is shown.
      { name: "QR code found", error: { code: "recognize_failed" }, qr: "https://example.org/" },
    ];
    for (const c of cases) {
      const h = host({
        recognize: async () => {
          throw c.error;
        },
        detectQr: async () => (c.qr ? [{ text: c.qr, box: { x: 0, y: 0, width: 1, height: 1 } }] : []),
      });
      const controller = new ScreenshotOcrController(h.value);
      await controller.start();
      await controller.onTerminal(done(1));
      expect(h.shown[0]?.failure, c.name).toEqual(c.failure);
      expect(h.shown[0]?.status, c.name).toBe(c.qr ? "done" : "error");
      expect(h.released, c.name).toEqual([image]);
      expect(controller.busy, c.name).toBe(false);
    }
  });

  it("counts a recognition that outlasts its time-out as failed", async () => {
    vi.useFakeTimers();
    try {
      const h = host({ recognize: () => new Promise(() => undefined) });
      const controller = new ScreenshotOcrController(h.value);
      await controller.start();
      const ending = controller.onTerminal(done(1));
      await vi.advanceTimersByTimeAsync(30_000);
      await ending;
      expect(h.shown[0]?.failure).toEqual({ kind: "recognize_timeout", timeoutMs: 30_000 });
      expect(controller.busy).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it("reads a shown capture again in the language picked, or says why it cannot", async () => {
    const h = host({ recognize: vi.fn(async (_image: ManagedImage, lang: string) => ({ text: `read in ${lang}` })) });
    const controller = new ScreenshotOcrController(h.value);
    const request = { serviceId: "native", image, captureId: "capture-1" };
    const cases: { lang: string; answer: Record<string, unknown> }[] = [
      { lang: "auto", answer: { status: "done", text: "read in auto", serviceId: "native", lang: "auto" } },
      { lang: "zh-Hans-CN", answer: { status: "done", text: "read in zh-Hans-CN", lang: "zh-Hans-CN" } },
      // The language as the engine names it.
      { lang: "en", answer: { status: "done", text: "read in en-US", lang: "en-US" } },
      { lang: "ko", answer: { status: "failed", failure: { kind: "mode_unavailable", lang: "ko" } } },
    ];
    for (const c of cases)
      expect(await controller.reRecognize({ ...request, lang: c.lang }), c.lang).toMatchObject(c.answer);
    // Each new reading goes to the capture's history, none when history is off.
    expect(vi.mocked(h.value.keepReadingInHistory).mock.calls.map(([reading]) => reading.mode.value)).toEqual([
      "auto",
      "zh-Hans-CN",
      "en-US",
    ]);
    const off = host({ historyRetention: () => "none" });
    await new ScreenshotOcrController(off.value).reRecognize({ ...request, lang: "auto" });
    expect(off.value.keepReadingInHistory).not.toHaveBeenCalled();
    expect(await controller.reRecognize({ ...request, serviceId: "google-vision", lang: "auto" })).toEqual({
      status: "failed",
      failure: { kind: "no_service", message: "service=google-vision" },
    });
    const broken = host({
      recognize: async () => {
        throw { code: "engine_unavailable", message: "native OCR worker failed" };
      },
    });
    expect(await new ScreenshotOcrController(broken.value).reRecognize({ ...request, lang: "auto" })).toEqual({
      status: "failed",
      failure: { kind: "engine_unavailable", message: "native OCR worker failed" },
    });
  });

  it("copies the result's text by itself unless turned off, and says so in the window", async () => {
    const code = { content: "https://example.org/", bbox: { x: 1, y: 2, width: 30, height: 30 } };
    const cases: {
      name: string;
      overrides: Partial<ScreenshotOcrHost>;
      copied: string[];
      autoCopy?: unknown;
      keptText?: string;
    }[] = [
      { name: "text", overrides: {}, copied: ["Hello world\nsecond line"], autoCopy: { status: "copied", count: 23 } },
      { name: "turned off", overrides: { autoCopy: () => false }, copied: [], keptText: "Hello world\nsecond line" },
      {
        name: "clipboard refused",
        overrides: {
          copyText: async () => {
            throw new Error("clipboard busy");
          },
        },
        copied: [],
        autoCopy: { status: "failed" },
      },
      // Nothing to copy: the clipboard keeps what it had.
      { name: "no text", overrides: { recognize: async () => ({ text: " " }) }, copied: [], keptText: "" },
      {
        name: "QR code only",
        overrides: {
          recognize: async () => ({ text: "" }),
          detectQr: async () => [{ text: code.content, box: code.bbox }],
        },
        copied: ["https://example.org/"],
        autoCopy: { status: "copied", count: 20 },
        // The history shows the code's content.
        keptText: "https://example.org/",
      },
      {
        name: "recognition failed",
        overrides: {
          recognize: async () => {
            throw new Error("engine");
          },
        },
        copied: [],
      },
    ];
    for (const c of cases) {
      const h = host(c.overrides);
      const controller = new ScreenshotOcrController(h.value);
      await controller.start();
      await controller.onTerminal(done(1));
      expect(h.copied, c.name).toEqual(c.copied);
      expect(h.shown[0]?.autoCopy, c.name).toEqual(c.autoCopy);
      if (c.keptText !== undefined)
        expect(
          h.kept.map((capture) => capture.text),
          c.name,
        ).toEqual([c.keptText]);
    }
    // A reading again is copied like the first.
    const h = host();
    const again = await new ScreenshotOcrController(h.value).reRecognize({
      serviceId: "native",
      image,
      captureId: "capture-1",
      lang: "auto",
    });
    expect(again).toMatchObject({ status: "done", autoCopy: { status: "copied", count: 23 } });
    expect(h.copied).toEqual(["Hello world\nsecond line"]);
  });

  it("tells usage of each capture: its start and how it ended", async () => {
    const cases: { name: string; overrides: Partial<ScreenshotOcrHost>; completed: Record<string, unknown> }[] = [
      {
        name: "success",
        overrides: {},
        completed: {
          duration_bucket: "<1s",
          duration_ms: 0,
          has_usable_result: true,
          ocr_mode: "screenshot",
          result_bucket: "success",
          terminal_reason: "completed",
        },
      },
      {
        name: "QR detection failed",
        overrides: {
          detectQr: async () => {
            throw new Error("decoder");
          },
        },
        completed: { result_bucket: "partial_success", error_type: "qr_detect_failed", has_usable_result: true },
      },
      {
        name: "nothing found",
        overrides: { recognize: async () => ({ text: "" }) },
        completed: { result_bucket: "no_result", has_usable_result: false },
      },
      {
        name: "recognition failed",
        overrides: {
          recognize: async () => {
            throw { code: "recognize_failed", message: "engine" };
          },
        },
        completed: { result: "failed", ocr_mode: "screenshot", error_type: "recognize_failed" },
      },
    ];
    for (const c of cases) {
      const h = host(c.overrides);
      const controller = new ScreenshotOcrController(h.value);
      await controller.start();
      await controller.onTerminal(done(1));
      expect(
        h.events.map(([event]) => event),
        c.name,
      ).toEqual(["ocr_triggered", "ocr_completed"]);
      expect(h.events[0]?.[1], c.name).toEqual({ ocr_mode: "screenshot" });
      expect(h.events[1]?.[1], c.name).toMatchObject(c.completed);
    }
    // A cancelled capture was never read: no events.
    const h = host();
    const controller = new ScreenshotOcrController(h.value);
    await controller.start();
    await controller.onTerminal({ status: "user_cancelled", sessionId: 1, generation: 1 });
    expect(h.events).toEqual([]);
  });

  it("reads the user's own images one after another as captures of their own, adding up when asked", async () => {
    let id = 0;
    const order: string[] = [];
    const h = host({
      newId: () => `import-${(id += 1)}`,
      recognize: vi.fn(async (picture: ManagedImage) => {
        order.push(`read ${picture.leaseId}`);
        return { text: `text of ${picture.leaseId}` };
      }),
      release: vi.fn(async (picture: ManagedImage) => void order.push(`release ${picture.leaseId}`)),
    });
    const controller = new ScreenshotOcrController(h.value);
    const second = { ...image, leaseId: "66666666-7777-4888-9999-bbbbbbbbbbbb" };
    controller.appendMode = true;
    await controller.recognizeImages([image, second]);
    // Serial: the first is read and given back before the second is read.
    expect(order).toEqual([
      `read ${image.leaseId}`,
      `release ${image.leaseId}`,
      `read ${second.leaseId}`,
      `release ${second.leaseId}`,
    ]);
    expect(h.shown.map((result) => [result.captureId, result.text, result.append, result.source])).toEqual([
      ["import-1", `text of ${image.leaseId}`, true, "import"],
      ["import-2", `text of ${second.leaseId}`, true, "import"],
    ]);
    expect(h.kept.map((capture) => [capture.captureId, capture.sourceKind])).toEqual([
      ["import-1", "import"],
      ["import-2", "import"],
    ]);
    expect(h.events[0]).toEqual(["ocr_triggered", { ocr_mode: "image_import" }]);
    // A screenshot session is not held up by them.
    expect(controller.busy).toBe(false);
  });

  it("leaves the OCR window out of the picture when it asked for the screenshot", async () => {
    const h = host();
    const controller = new ScreenshotOcrController(h.value);
    expect(await controller.start({ fromOcrWindow: true })).toBe("started");
    expect(h.value.startOverlay).toHaveBeenCalledWith(1, "ocr");
  });

  it("reads a screen area for a workflow: the text comes back, nothing is shown, and every end answers its caller", async () => {
    const failed = (reason: string) => ({ status: "failure", sessionId: 1, generation: 1, reason, diagnostic: "d" });
    const cases: Array<{
      name: string;
      host?: Partial<ScreenshotOcrHost>;
      terminal?: (sessionId: number) => unknown;
      answer?: unknown;
      error?: { kind: string; reason?: string | null; recognition?: string; message?: string };
      kept?: number;
    }> = [
      {
        name: "text",
        terminal: done,
        answer: {
          kind: "success",
          text: "Hello world\nsecond line",
          qrCodes: [],
          execution: { serviceId: "native", language: "auto" },
        },
        kept: 1,
      },
      {
        name: "no text",
        host: { recognize: vi.fn(async () => ({ text: "  " })) },
        terminal: done,
        answer: { kind: "no_result", text: "", qrCodes: [], execution: { serviceId: "native", language: "auto" } },
        kept: 0,
      },
      {
        name: "a QR code only",
        host: {
          recognize: vi.fn(async () => ({ text: "" })),
          detectQr: vi.fn(async () => [{ text: "https://example.org", box: { x: 0, y: 0, width: 1, height: 1 } }]),
        },
        terminal: done,
        answer: { kind: "success", text: "https://example.org" },
        kept: 1,
      },
      {
        name: "cancelled",
        terminal: (sessionId) => ({ status: "user_cancelled", sessionId, generation: sessionId }),
        answer: { kind: "cancelled" },
      },
      {
        name: "capture failed",
        terminal: () => failed("capture_failed"),
        error: { kind: "capture", reason: "capture_failed" },
      },
      {
        name: "start refused",
        host: {
          startOverlay: vi.fn(async () => ({ status: "failure", sessionId: 1, generation: 1, reason: "not_granted" })),
        },
        error: { kind: "capture", reason: "not_granted" },
      },
      {
        name: "not read",
        host: { recognize: vi.fn(async () => Promise.reject({ code: "lang_pack_missing", lang: "auto" })) },
        terminal: done,
        error: { kind: "recognition", recognition: "lang_pack_missing" },
        kept: 0,
      },
      {
        // A failure that gave no words is rejected with the default cause.
        name: "not read, no cause",
        host: { recognize: vi.fn(async () => Promise.reject(new Error(""))) },
        terminal: done,
        error: { kind: "recognition", message: "OCR recognition failed" },
        kept: 0,
      },
      {
        name: "not read, with its cause",
        host: { recognize: vi.fn(async () => Promise.reject(new Error("engine crashed"))) },
        terminal: done,
        error: { kind: "recognition", message: "engine crashed" },
        kept: 0,
      },
    ];
    for (const entry of cases) {
      const h = host(entry.host);
      const controller = new ScreenshotOcrController(h.value);
      const asked = controller.captureText({ saveHistory: true, workflowSource: { runId: "run-1", stepPath: "0" } });
      const outcome = asked.then(
        (answer) => ({ answer }),
        (error: unknown) => ({ error }),
      );
      if (entry.terminal) {
        await vi.waitFor(() => expect(controller.busy, entry.name).toBe(true), settles);
        await vi.waitFor(() => expect(h.value.startOverlay, entry.name).toHaveBeenCalled(), settles);
        await controller.onTerminal(entry.terminal(1));
      }
      const ended = await outcome;
      if (entry.answer) expect("answer" in ended ? ended.answer : ended, entry.name).toMatchObject(entry.answer);
      if (entry.error) {
        expect("error" in ended, entry.name).toBe(true);
        const error = (ended as { error: ScreenTextError }).error;
        expect(error, entry.name).toBeInstanceOf(ScreenTextError);
        expect(error.kind, entry.name).toBe(entry.error.kind);
        if (entry.error.reason !== undefined) expect(error.reason, entry.name).toBe(entry.error.reason);
        if (entry.error.recognition) expect(error.recognition?.kind, entry.name).toBe(entry.error.recognition);
        if (entry.error.message !== undefined) expect(error.message, entry.name).toBe(entry.error.message);
      }
      // The workflow shows the text itself: no OCR window, no notice, nothing copied.
      expect(h.shown, entry.name).toEqual([]);
      expect(h.notices, entry.name).toEqual([]);
      expect(h.copied, entry.name).toEqual([]);
      expect(h.kept, entry.name).toHaveLength(entry.kept ?? 0);
      for (const capture of h.kept)
        expect(capture.workflowSource, entry.name).toEqual({ runId: "run-1", stepPath: "0" });
      // A captured picture is given back once read.
      if (entry.terminal === done) expect(h.released, entry.name).toEqual([image]);
      expect(controller.busy, entry.name).toBe(false);
    }
  });

  it("refuses a workflow's screen area while another screenshot is being taken", async () => {
    const h = host();
    const controller = new ScreenshotOcrController(h.value);
    expect(await controller.start()).toBe("started");
    await expect(controller.captureText()).rejects.toMatchObject({ kind: "in-progress" });
    // The first capture goes on as before.
    await controller.onTerminal(done(1));
    expect(h.shown).toHaveLength(1);
  });

  it("refuses a text capture while OCR is switched off, before any overlay, and tells whoever asked", async () => {
    const h = host({ ocrEnabled: () => false });
    const controller = new ScreenshotOcrController(h.value);
    // The user's shortcut: the user is told, nothing is started.
    expect(await controller.start()).toBe("disabled");
    expect(h.notices).toEqual(["disabled"]);
    expect(h.logs).toContain(
      `unavailable [ocr.capture.failed] ${JSON.stringify({ stage: "preflight", reason: "disabled" })}`,
    );
    // A workflow's text capture is rejected with the disabled error.
    const asked = controller.captureText();
    await expect(asked).rejects.toBeInstanceOf(OcrDisabledError);
    await expect(asked).rejects.toMatchObject({ name: "OcrDisabledError", message: "ocr.error.disabled" });
    expect(h.value.startOverlay).not.toHaveBeenCalled();
    expect(controller.busy).toBe(false);
    // A picture is not read: it is taken with OCR off.
    const picture = controller.captureImage();
    await vi.waitFor(() => expect(h.value.startOverlay).toHaveBeenCalledTimes(1), settles);
    await controller.onTerminal(done(1));
    expect(await picture).toEqual({ kind: "success", image });
  });

  it("captures a picture for a workflow: the image comes back unread and kept, under the screen capture's lines", async () => {
    const cases: Array<{ name: string; terminal?: unknown; host?: Partial<ScreenshotOcrHost>; ends: string }> = [
      { name: "captured", terminal: done(1), ends: "answer" },
      { name: "cancelled", terminal: { status: "user_cancelled", sessionId: 1, generation: 1 }, ends: "answer" },
      {
        name: "capture failed",
        terminal: { status: "failure", sessionId: 1, generation: 1, reason: "capture_failed", diagnostic: "d" },
        ends: "error",
      },
      {
        name: "start refused",
        host: {
          startOverlay: vi.fn(async () => ({ status: "failure", sessionId: 1, generation: 1, reason: "not_granted" })),
        },
        ends: "error",
      },
    ];
    for (const entry of cases) {
      const ready: string[] = [];
      const h = host({ prepareOcrWindow: vi.fn(async () => 1), ...entry.host });
      const controller = new ScreenshotOcrController(h.value);
      const outcome = controller.captureImage({ onPresentationReady: () => void ready.push("ready") }).then(
        (answer) => ({ answer }),
        (error: unknown) => ({ error }),
      );
      await vi.waitFor(() => expect(h.value.startOverlay, entry.name).toHaveBeenCalled(), settles);
      if (entry.terminal) await controller.onTerminal(entry.terminal);
      const ended = await outcome;
      expect(Object.keys(ended), entry.name).toEqual([entry.ends]);
      if (entry.name === "captured") expect(ended, entry.name).toEqual({ answer: { kind: "success", image } });
      if (entry.name === "cancelled") expect(ended, entry.name).toEqual({ answer: { kind: "cancelled" } });
      if (entry.ends === "error")
        expect((ended as { error: unknown }).error, entry.name).toMatchObject({ kind: "capture" });
      // Nothing read, shown, kept or given back: the image is the caller's.
      expect(h.value.recognize, entry.name).not.toHaveBeenCalled();
      expect(h.value.detectQr, entry.name).not.toHaveBeenCalled();
      expect(h.value.prepareOcrWindow, entry.name).not.toHaveBeenCalled();
      expect(h.shown, entry.name).toEqual([]);
      expect(h.kept, entry.name).toEqual([]);
      expect(h.released, entry.name).toEqual([]);
      expect(h.notices, entry.name).toEqual([]);
      // Called once the overlay has ended, not when it never started.
      expect(ready, entry.name).toEqual(entry.terminal ? ["ready"] : []);
      const names = h.logs.map((l) => l.split(" ")[1]);
      expect(names[0], entry.name).toBe("[screen.capture.started]");
      expect(
        names.some((n) => n?.startsWith("[ocr.capture.")),
        entry.name,
      ).toBe(false);
      expect(
        names.some((n) => n === "[screen.capture.completed]" || n === "[screen.capture.failed]"),
        entry.name,
      ).toBe(true);
      expect(controller.busy, entry.name).toBe(false);
    }
    // The started line names the mode.
    const h = host();
    const controller = new ScreenshotOcrController(h.value);
    void controller.captureImage();
    await vi.waitFor(() => expect(h.value.startOverlay).toHaveBeenCalled(), settles);
    expect(h.logs[0]).toBe(`step [screen.capture.started] ${JSON.stringify({ mode: "capture-only", sessionId: 1 })}`);
    // A second picture while the first overlay is up is skipped.
    await expect(controller.captureImage()).rejects.toMatchObject({ kind: "in-progress" });
    expect(h.logs).toContain(
      `skip [screen.capture.completed] ${JSON.stringify({ outcome: "skipped", stage: "preflight", reason: "already-in-progress" })}`,
    );
  });

  it("suspends the mouse shortcuts while the overlay is up and resumes them once, whichever way it ends", async () => {
    const cases: Array<{ name: string; terminal?: unknown; refused?: boolean; resumeThrows?: boolean }> = [
      { name: "captured", terminal: done(1) },
      { name: "cancelled", terminal: { status: "user_cancelled", sessionId: 1, generation: 1 } },
      {
        name: "failed",
        terminal: { status: "failure", sessionId: 1, generation: 1, reason: "no_frame", diagnostic: "d" },
      },
      { name: "malformed", terminal: { status: "success", sessionId: 1, generation: 1 } },
      { name: "start refused", refused: true },
      { name: "resume fails", terminal: done(1), resumeThrows: true },
    ];
    for (const entry of cases) {
      const order: string[] = [];
      const h = host({
        suspendMouseShortcuts: () => void order.push("suspend"),
        resumeMouseShortcuts: () => {
          order.push("resume");
          if (entry.resumeThrows) throw new Error("hook gone");
        },
        startOverlay: vi.fn(async (sessionId: number) => {
          order.push("overlay");
          return entry.refused
            ? { status: "failure", sessionId, generation: sessionId, reason: "not_granted" }
            : { status: "started", sessionId, generation: sessionId };
        }),
      });
      const controller = new ScreenshotOcrController(h.value);
      await controller.start();
      // Up while the overlay is: nothing resumed before its end.
      expect(order, entry.name).toEqual(entry.refused ? ["suspend", "overlay", "resume"] : ["suspend", "overlay"]);
      if (entry.terminal) {
        await controller.onTerminal(entry.terminal);
        // A duplicate or stale event resumes nothing more.
        await controller.onTerminal(entry.terminal);
      }
      expect(order, entry.name).toEqual(["suspend", "overlay", "resume"]);
      expect(
        h.logs.some((l) => l.startsWith("degraded [ocr.capture-cleanup.degraded]")),
        entry.name,
      ).toBe(entry.resumeThrows === true);
    }
  });
});
