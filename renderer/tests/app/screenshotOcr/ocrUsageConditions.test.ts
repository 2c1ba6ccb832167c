import { describe, expect, it } from "vitest";
import {
  failedOcrUsageCondition,
  type OcrUsageDeps,
  recordOcrUsage,
} from "../../../src/app/screenshotOcr/ocrUsageConditions";
import { BrowserContextSource } from "../../../src/translation/browserContext";
import type { ConditionRecord } from "../../../src/translation/conditions";
import { UsageRecorder } from "../../../src/translation/usageLimits";

const refKey = "capability-ref:v1:service:x:ocr";
const nowMs = new Date(2026, 5, 10, 12, 0).getTime();

function deps(conditions: ConditionRecord | undefined, browser: Record<string, unknown> = {}): OcrUsageDeps {
  const stored = new Map<string, unknown>();
  return {
    conditionsOf: (key) => (key === refKey ? conditions : undefined),
    browserContext: new BrowserContextSource(
      async () => browser,
      () => nowMs,
    ),
    usage: new UsageRecorder(
      { get: async (key) => stored.get(key), set: async (key, value) => void stored.set(key, value) },
      () => nowMs,
    ),
    isOnline: () => true,
    now: () => nowMs,
  };
}

describe("an OCR service's usage conditions", () => {
  it("checks the rules that need no text, by the kind of picture", async () => {
    const cases: { name: string; conditions: ConditionRecord | undefined; failed: string | null }[] = [
      { name: "no conditions", conditions: undefined, failed: null },
      { name: "screenshots allowed", conditions: { triggerTypes: ["screenshot"] }, failed: null },
      { name: "imports only", conditions: { triggerTypes: ["import"] }, failed: "triggerTypes" },
      { name: "a text rule waits for the text", conditions: { textLength: { min: 5 } }, failed: null },
      { name: "a site not shown", conditions: { browserUrl: { include: ["docs.example.org"] } }, failed: "browserUrl" },
    ];
    for (const { name, conditions, failed } of cases) {
      const outcome = await failedOcrUsageCondition(
        refKey,
        "screenshot",
        deps(conditions, { status: "not_applicable" }),
      );
      expect(outcome?.split(".")[0] ?? null, name).toBe(failed);
    }
  });

  it("refuses a reading once the limit's window holds its maximum", async () => {
    const given = deps({
      usageLimits: [{ id: "daily", max: 2, windowMode: "bucket", windowValue: 1, windowUnit: "day" }],
    });
    for (const expected of [null, null, "usageLimits"]) {
      expect(await failedOcrUsageCondition(refKey, "screenshot", given)).toBe(expected);
      if (expected === null) await recordOcrUsage(refKey, given);
    }
  });
});
