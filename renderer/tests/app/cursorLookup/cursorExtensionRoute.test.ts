// The lookup read by an OCR extension, against a native side that answers as
// the program does: the region captured and given back, the extension's
// blocks hit-tested natively and the word outlined; a reading without places
// keeps its text unoutlined and says why; each failure is the extension's
// provider error with its reason and code; the system's engine still reads
// when it is the user's service.
import { afterEach, describe, expect, it, vi } from "vitest";
import { CursorCaptureProviderError, runCursorTextLookup } from "../../../src/app/cursorLookup/cursorTextLookup";
import type { ExtensionOcrReading } from "../../../src/app/cursorLookup/cursorExtensionRoute";
import type { OcrService } from "../../../src/shared/ocrServiceResolution";
import { lookupHost, selection } from "./lookupHost";
import { settles } from "../../support/settles";

const box = { x: 200, y: 100, width: 40, height: 20 };
const hitAnswer = {
  status: "success",
  hit: {
    source: "extension_ocr",
    target: { id: "0123456789abcdef" },
    anchor: { displayId: "d1", globalLogical: { x: 215, y: 110 } },
    selections: { word: selection("brown", box) },
  },
};
const image = {
  kind: "managed-image",
  assetId: "0b7e4b8e-9a57-4c1e-8d1e-2f6f4a3c9d10",
  leaseId: "5d7c2a41-0f3e-4b6a-9c8d-7e1f2a3b4c5d",
  width: 320,
  height: 80,
  mimeType: "image/png",
  byteSize: 1000,
};
const projection = { writingLayout: "horizontal", sourceScale: 1 };
const spatial: OcrService = {
  id: "capability-ref:v1:service:reader%23default:ocr",
  source: "extension",
  name: "Reader",
  modes: [{ value: "auto", label: "auto" }],
  resultLayout: "spatial-text",
};
const plain: OcrService = { ...spatial, resultLayout: "plain-text" };
const native: OcrService = { id: "native", source: "native", modes: [{ value: "auto", label: "auto" }] };
const block = { text: "The quick brown", bounds: { x: 4, y: 10, width: 300, height: 40 }, confidence: 0.9 };

interface Setup {
  services?: OcrService[];
  region?: unknown;
  reading?: () => Promise<ExtensionOcrReading>;
  finalize?: unknown;
}

function host(setup: Setup) {
  const read: { language: string; service: string }[] = [];
  const { fake, calls, entries } = lookupHost(
    {
      screenshotCursorRegion: () => setup.region ?? { status: "success", image, projection },
      finalizeCursorRegionOcr: () => setup.finalize ?? hitAnswer,
      ocrCursorCapture: () => ({ ...hitAnswer, hit: { ...hitAnswer.hit, source: "native_ocr" } }),
    },
    {
      ocr: {
        list: async () => setup.services ?? [spatial, native],
        recognize: async (_image, language, service) => {
          read.push({ language, service: service.id });
          return setup.reading ? setup.reading() : { text: "The quick\u200B brown", blocks: [block] };
        },
      },
    },
  );
  const commands = () => calls.map((call) => call.command);
  const route = () => entries.find((entry) => entry.line === "[ocr.capture.route]")?.fields;
  return { fake, calls, entries, read, commands, route };
}

const failureOf = async (run: Promise<unknown>) => {
  const error = await run.then(
    () => null,
    (thrown: unknown) => thrown,
  );
  expect(error).toBeInstanceOf(CursorCaptureProviderError);
  const { reason, failureStage, failureCode, diagnostic, provider } = error as CursorCaptureProviderError;
  return { reason, failureStage, failureCode, diagnostic, provider };
};

afterEach(() => {
  vi.useRealTimers();
});

describe("the cursor lookup read by an OCR extension", () => {
  it("reads the region with the user's extension, finds the word in its blocks and outlines it", async () => {
    const t = host({});
    const result = await runCursorTextLookup(t.fake, {}, { x: 215.4, y: 110 }, "op-1", "workflow");
    expect(result).toMatchObject({ outcome: "text", text: "brown", serviceId: spatial.id, showHighlight: true });
    expect(t.commands()).toEqual([
      "beginOcrHighlightSession",
      "screenshotCursorRegion",
      "finalizeCursorRegionOcr",
      "releaseManagedImage",
      "showOcrWordHighlight",
    ]);
    expect(t.calls[1]!.args).toEqual({
      x: 215,
      y: 110,
      scope: "word",
      writingLayout: "horizontal",
      diagnosticId: "op-1",
    });
    expect(t.calls[2]!.args).toEqual({
      projection,
      image,
      regions: [{ text: "The quick brown", bbox: block.bounds, confidence: 0.9 }],
      recognitionLocale: null,
      scope: "word",
      cjkLatinSpace: true,
      diagnosticId: "op-1",
    });
    expect(t.calls[3]!.args).toEqual({ handle: image });
    expect(t.read).toEqual([{ language: "auto", service: spatial.id }]);
    expect(t.route()).toMatchObject({ route: "extension", routeReason: "extension_service_selected" });
    expect(t.entries.map((entry) => entry.line)).toContain("[ocr.capture.step]");
  });

  it("keeps the text of a reading without places, unoutlined, and says why", async () => {
    const cases: Array<{ name: string; setup: Setup; code: string; diagnostic: string }> = [
      {
        name: "a plain-text service",
        setup: { services: [plain] },
        code: "cursor_extension_geometry_unsupported",
        diagnostic: "the selected OCR service returned text without spatial geometry support",
      },
      {
        name: "no blocks",
        setup: { reading: async () => ({ text: "The quick brown" }) },
        code: "cursor_extension_geometry_missing",
        diagnostic: "spatial OCR returned non-empty text without spatial blocks",
      },
      {
        name: "no projection",
        setup: { region: { status: "success", image } },
        code: "cursor_extension_geometry_missing",
        diagnostic: "spatial OCR capture did not include the original-image projection",
      },
      {
        name: "the blocks refused",
        setup: { finalize: { status: "failure", code: "invalid_evidence", diagnostic: "block outside the image" } },
        code: "cursor_extension_geometry_invalid",
        diagnostic: "block outside the image",
      },
      {
        name: "no word at the pointer in the blocks",
        setup: { finalize: { status: "no_text" } },
        code: "cursor_extension_geometry_unavailable",
        diagnostic: "extension OCR geometry finalization returned no_text",
      },
    ];
    for (const c of cases) {
      const t = host(c.setup);
      const result = await runCursorTextLookup(t.fake, {}, { x: 215, y: 110 }, "op", "workflow");
      expect(result, c.name).toMatchObject({ outcome: "text", text: "The quick brown", showHighlight: false });
      expect((result as { hit?: unknown }).hit, c.name).toBeUndefined();
      expect(t.commands(), c.name).toContain("hideOcrWordHighlight");
      expect(t.commands(), c.name).not.toContain("showOcrWordHighlight");
      expect(t.commands(), c.name).toContain("releaseManagedImage");
      expect(
        t.entries.find((entry) => entry.fields?.outcome === "text_preserved_without_geometry")?.fields,
        c.name,
      ).toMatchObject({ code: c.code, diagnostic: c.diagnostic, provider: "extension" });
    }
  });

  it("gives the text alone, with no places asked, for a sentence not outlined", async () => {
    const t = host({});
    const result = await runCursorTextLookup(t.fake, { scope: "sentence", showHighlight: false }, { x: 1, y: 2 }, "op");
    expect(result).toMatchObject({ outcome: "text", text: "The quick brown" });
    expect(t.commands()).not.toContain("finalizeCursorRegionOcr");
  });

  it("answers no text for a reading of only invisible letters, the outline hidden", async () => {
    const t = host({ reading: async () => ({ text: " \u200B\u00AD\uFEFF ", language: "de" }) });
    const result = await runCursorTextLookup(t.fake, {}, { x: 1, y: 2 }, "op", "workflow");
    expect(result).toEqual({ outcome: "cancelled", reason: "no_text", effectiveLanguage: "de" });
    expect(t.commands()).toEqual([
      "beginOcrHighlightSession",
      "screenshotCursorRegion",
      "releaseManagedImage",
      "hideOcrWordHighlight",
    ]);
  });

  it("turns each failure into the extension's provider error, the image given back", async () => {
    const coded = (code: string) => Object.assign(new Error("it broke"), { code });
    const cases: Array<{ name: string; setup: Setup; params?: Record<string, unknown>; expected: unknown }> = [
      {
        name: "an output that breaks the contract",
        setup: { reading: () => Promise.reject(coded("extension_output_contract_mismatch")) },
        expected: { reason: "invalid_ocr_output", failureCode: "extension_output_contract_mismatch" },
      },
      {
        name: "a network failure",
        setup: { reading: () => Promise.reject(coded(" econnreset ")) },
        expected: { reason: "network_failed", failureCode: "cursor_extension_ocr_network_failed" },
      },
      {
        name: "any other failure",
        setup: { reading: () => Promise.reject(new Error("model crashed")) },
        expected: { reason: "provider_failed", failureCode: "capture_provider_failed", diagnostic: "model crashed" },
      },
      {
        name: "a capture the system refused",
        setup: {
          region: {
            status: "failure",
            reason: "not_granted",
            failureStage: "capability",
            failureCode: "screen_capture_denied",
            diagnostic: "denied",
          },
        },
        expected: { reason: "not_granted", failureStage: "capability", failureCode: "screen_capture_denied" },
      },
      {
        name: "a capture failure that does not say why",
        setup: {
          region: { status: "failure", reason: "no_frame", failureStage: "frame_capture", failureCode: "no_frame" },
        },
        expected: {
          failureCode: "invalid_cursor_region_response",
          diagnostic: "operational capture failures must include a safe diagnostic reason",
        },
      },
      {
        name: "a capture failure of no known reason",
        setup: {
          region: {
            status: "failure",
            reason: "bad",
            failureStage: "frame_capture",
            failureCode: "x",
            diagnostic: "d",
          },
        },
        expected: { failureCode: "invalid_cursor_region_response" },
      },
      {
        name: "a malformed capture answer",
        setup: { region: { status: "success", image: { kind: "managed-image" } } },
        expected: { reason: "provider_failed", failureStage: "ipc", failureCode: "invalid_cursor_region_response" },
      },
      {
        name: "a recognition mode the service lacks",
        setup: {},
        params: { language: "xx" },
        expected: {
          reason: "provider_unavailable",
          failureStage: "capability",
          failureCode: "ocr_recognition_mode_unavailable",
          diagnostic: `recognition-mode=xx service=${spatial.id}`,
        },
      },
    ];
    for (const c of cases) {
      const t = host(c.setup);
      const failure = await failureOf(runCursorTextLookup(t.fake, c.params ?? {}, { x: 1, y: 2 }, "op", "workflow"));
      expect(failure, c.name).toMatchObject({ provider: "extension", ...(c.expected as object) });
      expect(t.commands(), c.name).toContain("hideOcrWordHighlight");
      const captured = t.calls.find((call) => call.command === "screenshotCursorRegion");
      const gaveImage = captured && t.commands().includes("releaseManagedImage");
      if (c.name.startsWith("a recognition mode")) expect(captured, c.name).toBeUndefined();
      else if (!c.name.startsWith("a capture") && !c.name.startsWith("a malformed"))
        expect(gaveImage, c.name).toBe(true);
    }
  });

  it("refuses a service the workflow names that no longer exists, saying which road it named", async () => {
    const cases: Array<[string, string]> = [
      [spatial.id.replace("reader", "gone"), "extension"],
      ["native", "native"],
      ["something-else", "unresolved"],
    ];
    for (const [service, road] of cases) {
      const t = host({ services: [spatial] });
      const failure = await failureOf(runCursorTextLookup(t.fake, { service }, { x: 1, y: 2 }, "op", "workflow"));
      expect(failure).toMatchObject({
        reason: "provider_unavailable",
        failureStage: "capability",
        failureCode: "ocr_service_unavailable",
        diagnostic: `service=${service}`,
      });
      expect(t.route(), service).toMatchObject({ route: road, routeReason: "requested_service_unavailable" });
      expect(t.commands()).not.toContain("screenshotCursorRegion");
    }
  });

  it("reads with the system's engine when it is the user's service or the one named", async () => {
    for (const [services, params] of [
      [[native, spatial], {}],
      [[spatial, native], { service: "native" }],
    ] as const) {
      const t = host({ services: [...services] });
      const result = await runCursorTextLookup(t.fake, params, { x: 1, y: 2 }, "op", "workflow");
      expect(result).toMatchObject({ outcome: "text", text: "brown" });
      expect(t.commands()).toContain("ocrCursorCapture");
      expect(t.commands()).not.toContain("screenshotCursorRegion");
      expect(t.route()).toMatchObject({ route: "native", routeReason: "no_extension_service_requested" });
    }
  });

  it("reads with the system's engine in the recognition mode asked, refusing one it lacks", async () => {
    const engine: OcrService = {
      ...native,
      modes: [native.modes[0]!, { value: "de-DE", label: "German" }, { value: "zh-Hans", label: "Chinese" }],
    };
    for (const [language, sent] of [
      ["de-DE", "de-DE"],
      ["de", "de-DE"],
      ["zh-Hans", "zh-CN"],
      ["auto", ""],
    ] as const) {
      const t = host({ services: [engine] });
      await runCursorTextLookup(t.fake, { language }, { x: 1, y: 2 }, "op", "workflow");
      expect(t.calls.find((call) => call.command === "ocrCursorCapture")?.args?.lang, language).toBe(sent);
    }
    const t = host({ services: [engine] });
    const failure = await failureOf(runCursorTextLookup(t.fake, { language: "xx" }, { x: 1, y: 2 }, "op", "workflow"));
    expect(failure).toMatchObject({
      reason: "provider_unavailable",
      failureCode: "ocr_recognition_mode_unavailable",
      diagnostic: "recognition-mode=xx service=native",
    });
    expect(t.commands()).not.toContain("ocrCursorCapture");
  });

  it("gives back a region that arrives after the lookup gave up at its deadline, reading nothing", async () => {
    vi.useFakeTimers();
    const t = host({});
    const slow = t.fake.invoke;
    t.fake.invoke = async (command, args) => {
      if (command === "screenshotCursorRegion") await new Promise((done) => setTimeout(done, 6000));
      return slow(command, args);
    };
    const run = runCursorTextLookup(t.fake, {}, { x: 1, y: 2 }, "op", "workflow");
    const failed = failureOf(run);
    await vi.advanceTimersByTimeAsync(6000);
    expect(await failed).toMatchObject({ reason: "timed_out", failureCode: "cursor_native_lookup_timed_out" });
    await vi.waitFor(() => expect(t.commands()).toContain("releaseManagedImage"), settles);
    expect(t.read).toEqual([]);
  });

  it("waits past the lookup's deadline for a service the workflow named", async () => {
    vi.useFakeTimers();
    let answer!: (reading: ExtensionOcrReading) => void;
    const t = host({ reading: () => new Promise((done) => (answer = done)) });
    const run = runCursorTextLookup(t.fake, { service: spatial.id }, { x: 1, y: 2 }, "op", "workflow");
    await vi.advanceTimersByTimeAsync(6000);
    answer({ text: "brown", blocks: [block] });
    expect(await run).toMatchObject({ outcome: "text", text: "brown" });
  });
});
