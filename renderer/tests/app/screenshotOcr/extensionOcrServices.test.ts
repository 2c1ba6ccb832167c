import { describe, expect, it } from "vitest";
import {
  ExtensionRecognitionError,
  extensionOcrService,
  orderByDefaultSet,
  readingOfTerminal,
} from "../../../src/app/screenshotOcr/extensionOcrServices";
import type { CapabilityDeclaration } from "../../../src/extensions/runtime/types";
import { ocrDefaultSetOf, type OcrService } from "../../../src/shared/ocrServiceResolution";

const source = (capability: Partial<CapabilityDeclaration>) => ({
  refKey: "service:vision#default:ocr",
  instanceId: "vision#default",
  extensionId: "vision",
  capabilityId: "ocr",
  name: "Vision",
  capability: { id: "ocr", kind: "ocr" as const, input: "image", output: "ocr-result", ...capability },
});
const labels: Record<string, string> = { "%mode.en%": "English", "%mode.auto%": "Automatic" };
const label = (text: string) => labels[text] ?? (text.startsWith("%") ? "" : text);

describe("extension OCR services", () => {
  it("offers the capability's recognition modes, its default first, each once", () => {
    const service = extensionOcrService(
      source({
        recognitionModes: {
          default: "en",
          options: [
            { value: "auto", label: "%mode.auto%" },
            { value: "en", label: "%mode.en%" },
            { value: "en", label: "twice" },
            { value: "xx", label: "%mode.unknown%" },
          ],
        },
      }),
      label,
    );
    expect(service).toEqual({
      id: "service:vision#default:ocr",
      source: "extension",
      name: "Vision",
      modes: [
        { value: "en", label: "English" },
        { value: "auto", label: "Automatic" },
        { value: "xx", label: "xx" },
      ],
    });
    // A capability that declares no modes reads automatically.
    expect(extensionOcrService(source({}), label).modes).toEqual([{ value: "auto", label: "auto" }]);
    // Its declared result layout goes with it, so a caller knows whether it gives places.
    expect(extensionOcrService(source({ resultLayout: "spatial-text" }), label).resultLayout).toBe("spatial-text");
    expect(extensionOcrService(source({ resultLayout: "odd" }), label)).not.toHaveProperty("resultLayout");
  });

  it("puts the user's OCR service first when it is offered", () => {
    const services: OcrService[] = ["native", "a", "b"].map((id) => ({ id, source: "extension", modes: [] }));
    const ids = (stored: unknown) => orderByDefaultSet(services, stored).map((service) => service.id);
    const cases: [unknown, string[]][] = [
      [undefined, ["native", "a", "b"]],
      [ocrDefaultSetOf("b"), ["b", "native", "a"]],
      [ocrDefaultSetOf("gone"), ["native", "a", "b"]],
      [{ ...ocrDefaultSetOf("b"), capability: "translation" }, ["native", "a", "b"]],
      [
        {
          capability: "ocr",
          strategy: "primary",
          members: [
            { capabilityInstanceRefKey: "a", enabled: false },
            { capabilityInstanceRefKey: "b", enabled: true },
          ],
        },
        ["b", "native", "a"],
      ],
    ];
    for (const [stored, order] of cases) expect(ids(stored), JSON.stringify(stored)).toEqual(order);
  });

  it("reads the capability's answer as text, and its failure or cancel as its own error", () => {
    expect(
      readingOfTerminal({ kind: "success", value: { kind: "value", type: "ocr-result", value: { text: "Hi" } } }),
    ).toEqual({ text: "Hi" });
    expect(readingOfTerminal({ kind: "success" })).toEqual({ text: "" });
    const blocks = [{ text: "Hi", bounds: { x: 1, y: 2, width: 30, height: 10 } }];
    expect(
      readingOfTerminal({
        kind: "success",
        value: { kind: "value", type: "ocr-result", value: { text: "Hi", blocks, language: "en" } },
      }),
    ).toEqual({ text: "Hi", blocks, language: "en" });
    const failed = (terminal: Parameters<typeof readingOfTerminal>[0]) => {
      try {
        readingOfTerminal(terminal);
      } catch (error) {
        return error as ExtensionRecognitionError;
      }
      throw new Error("no failure");
    };
    const quota = failed({ kind: "failure", error: { message: "Quota used up", details: "Plan: free" } });
    expect(quota).toBeInstanceOf(ExtensionRecognitionError);
    expect([quota.message, quota.details]).toEqual(["Quota used up", "Plan: free"]);
    expect(failed({ kind: "failure", error: { message: " " } }).message).toBe("OCR extension error");
    expect(failed({ kind: "failure", error: { message: "gone", code: "ECONNRESET" } }).code).toBe("ECONNRESET");
    expect(failed({ kind: "cancelled", feedback: { message: "Stopped by the service" } }).message).toBe(
      "Stopped by the service",
    );
  });
});
