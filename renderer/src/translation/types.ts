import type { TranslationInputContext } from "../extensions/runtime/types";
import type { ConditionRecord } from "./conditions";

export interface ResultBlock {
  type: string;
  [key: string]: unknown;
}

export interface SourceFailure {
  message: string;
  details?: string;
  action?: { type: "open-url"; label: string; target: string };
  retryable?: boolean;
  diagnostics?: { code?: string; [key: string]: unknown };
  // Why, as a code of the failure catalogue and its parameters: shown in the
  // reader's language whenever it is read.
  reason?: { code: string; params?: Record<string, string> };
}

export type SourceStatus = "loading" | "done" | "partial" | "error";

export interface SourceState {
  status: SourceStatus;
  results: ResultBlock[];
  failure: SourceFailure | null;
  fromHistory?: boolean;
  completion?: { message: string; level: string };
  translationCompleteness?: string;
}

export interface ResultOperation {
  operation: "append" | "replace";
  item: ResultBlock;
}

// What a capability is given of the text, plus what the pipeline's conditions read.
export interface TranslationContext extends TranslationInputContext {
  sentenceCount: number;
  context: string;
  trigger: string;
  sourceProcess: string;
  windowTitle: string;
  isOnline: boolean;
  signal: AbortSignal;
}

export interface StageReporter {
  onFeedback(feedback: { message: string; level: string }): void;
  onTranslationCompleteness(value: string): void;
  onTimingMilestone(milestone: string): void;
}

// An item, a list of items, an asynchronous sequence or a readable stream.
export type StageOutput = unknown;

export type StageRun = (
  context: TranslationContext,
  signal: AbortSignal,
  reporter: StageReporter,
) => StageOutput | Promise<StageOutput>;

export interface FallbackRouting {
  refs: string[];
  on?: Array<"error" | "empty" | "filtered">;
}

export interface Stage {
  id: string;
  capabilityInstanceRefKey: string;
  serviceInstanceId: string;
  extensionId: string;
  capabilityId: string;
  presetId?: string;
  capabilityDisplayName: string;
  capabilityInstance: Record<string, unknown>;
  icon?: string;
  name: string;
  stage: "process" | "detect";
  enabled: boolean;
  languages?: { source?: string[]; target?: string[] } | string[];
  conditions?: ConditionRecord;
  routing?: { fallbackFor?: FallbackRouting };
  run: StageRun;
  prepareRun?: unknown;
  when?: (context: TranslationContext) => boolean;
}

export interface PipelineCallbacks {
  onStatus(sourceId: string, status: SourceStatus): void;
  onResult(sourceId: string, block: ResultBlock): void;
  onResultUpdate?(sourceId: string, operation: ResultOperation): void;
  onStreamStart?(sourceId: string): void;
  onError?(sourceId: string, failure: SourceFailure): void;
  onFeedback?(sourceId: string, feedback: { message: string; level: string }): void;
  onTranslationCompleteness?(sourceId: string, value: string): void;
  onExtensionTimingMilestone?(sourceId: string, milestone: string): void;
  onFirstUsable?(winnerId: string, otherIds: string[]): void;
  onFiltered?(entries: FilteredStage[]): void;
  onSwitchedAttempt?(sourceId: string, triggeredBy: string[]): void;
  // A source the run answers from a reusable cached result instead of running it.
  onCacheHit?(sourceId: string): void;
}

export interface FilteredStage {
  id: string;
  ownerRefKey?: string;
  name: string;
  extensionId: string;
  reason: "language" | "condition";
  unsupportedSourceLang?: string;
  conditionField?: string;
  conditionValue?: unknown;
}
