// The usage conditions of an OCR service's capability instance, checked before
// it reads a picture: the rules that do not need the text (it is not read yet)
// and its usage limits, counted after each reading it gave.
import type { BrowserContextSource } from "../../translation/browserContext";
import {
  type ConditionFacts,
  type ConditionRecord,
  evaluateConditions,
  needsBrowserContext,
} from "../../translation/conditions";
import { measureText } from "../../translation/textMetrics";
import { currentUsageCount, type UsageRecorder } from "../../translation/usageLimits";

export interface OcrUsageDeps {
  conditionsOf(refKey: string): ConditionRecord | undefined;
  browserContext: BrowserContextSource;
  usage: UsageRecorder;
  isOnline(): boolean;
  now(): number;
}

// The failing field ("usageLimits", "triggerTypes", ...), or null when the service may read.
export async function failedOcrUsageCondition(
  refKey: string,
  sourceKind: string,
  deps: OcrUsageDeps,
): Promise<string | null> {
  const conditions = deps.conditionsOf(refKey);
  if (!conditions) return null;
  const nowMs = deps.now();
  const records = conditions.usageLimits?.length ? await deps.usage.read() : {};
  const facts: ConditionFacts = {
    text: "",
    metrics: measureText(""),
    sourceLang: null,
    targetLang: "",
    trigger: sourceKind,
    isOnline: deps.isOnline(),
    nowMs,
    usageCount: (rule) => currentUsageCount(records, refKey, rule, nowMs),
  };
  if (needsBrowserContext(conditions)) facts.browserContext = await deps.browserContext.get();
  const before = evaluateConditions(conditions, facts, "pre-input");
  if (!before.passed) return before.field;
  const limits = evaluateConditions({ usageLimits: conditions.usageLimits }, facts);
  return limits.passed ? null : limits.field;
}

export function recordOcrUsage(refKey: string, deps: OcrUsageDeps): Promise<void> {
  const rules = deps.conditionsOf(refKey)?.usageLimits ?? [];
  return deps.usage.record(refKey, rules);
}
