import { isCancellation } from "../extensions/runtime/types";
import { withReason } from "../core/serviceFailures";
import type {
  PipelineCallbacks,
  ResultBlock,
  ResultOperation,
  SourceFailure,
  SourceState,
  Stage,
  TranslationContext,
} from "./types";

export const textPublishIntervalMs = 100;
export const fallbackLabel = "translation.fallbackDisplayedAsPlainText";
export const unsupportedLabel = "translation.unsupportedExtensionOutputItem";
export const invalidOutputFeedback = "translation.invalidExtensionOutput";

const listBlockTypes = new Set([
  "phonetics",
  "definitions",
  "word-forms",
  "labels",
  "metadata",
  "phrases",
  "sentences",
  "suggestion",
  "custom-text",
]);
const blockTypes = new Set(["text", "markdown", "related-words", ...listBlockTypes]);

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function nonBlank(value: unknown): boolean {
  return typeof value === "string" && value.trim() !== "";
}

export function hasUsableContent(block: ResultBlock): boolean {
  switch (block.type) {
    case "text":
      return nonBlank(block.text);
    case "markdown":
      return nonBlank(block.content);
    case "custom-text":
      return (
        block.label !== fallbackLabel &&
        block.label !== unsupportedLabel &&
        Array.isArray(block.items) &&
        block.items.some(nonBlank)
      );
    case "related-words":
      return (
        Array.isArray(block.groups) &&
        block.groups.some((group) => isRecord(group) && Array.isArray(group.words) && group.words.length > 0)
      );
    default:
      return listBlockTypes.has(block.type) && Array.isArray(block.items) && block.items.length > 0;
  }
}

export function stateIsUsable(state: SourceState | undefined): boolean {
  return !!state && (state.status === "done" || state.status === "partial") && state.results.some(hasUsableContent);
}

function blockKey(block: ResultBlock): string {
  if (block.type === "custom-text") {
    const params = isRecord(block.labelParams) ? block.labelParams.type : undefined;
    return JSON.stringify([block.type, block.label ?? null, params ?? null]);
  }
  return block.type;
}

function isResultBlock(value: unknown): value is ResultBlock {
  if (!isRecord(value) || typeof value.type !== "string" || !blockTypes.has(value.type)) return false;
  switch (value.type) {
    case "text":
      return typeof value.text === "string";
    case "markdown":
      return typeof value.content === "string";
    case "related-words":
      return Array.isArray(value.groups);
    case "custom-text":
      return typeof value.label === "string" && Array.isArray(value.items);
    default:
      return Array.isArray(value.items);
  }
}

// Audio references survive only as http(s) URL references.
function cleanAudio(value: unknown, dropped: { count: number }): Record<string, unknown> | undefined {
  if (value === undefined) return undefined;
  if (isRecord(value) && value.kind === "url" && typeof value.url === "string" && /^https?:\/\//i.test(value.url)) {
    const out: Record<string, unknown> = { kind: "url", url: value.url };
    if (typeof value.mime === "string") out.mime = value.mime;
    if (typeof value.expiresAt === "number") out.expiresAt = value.expiresAt;
    if (typeof value.provider === "string") out.provider = value.provider;
    return out;
  }
  dropped.count += 1;
  return undefined;
}

function withAudio(
  record: Record<string, unknown>,
  keys: string[],
  dropped: { count: number },
): Record<string, unknown> {
  const out = { ...record };
  for (const key of keys) {
    if (!(key in out)) continue;
    const cleaned = cleanAudio(out[key], dropped);
    if (cleaned) out[key] = cleaned;
    else delete out[key];
  }
  return out;
}

export function sanitizeBlock(block: ResultBlock, dropped: { count: number }): ResultBlock {
  switch (block.type) {
    case "text":
    case "markdown":
      return withAudio(block, ["audio"], dropped) as ResultBlock;
    case "phonetics":
      return {
        ...block,
        items: (block.items as unknown[]).map((item) => (isRecord(item) ? withAudio(item, ["audio"], dropped) : item)),
      };
    case "sentences":
      return {
        ...block,
        items: (block.items as unknown[]).map((item) =>
          isRecord(item) ? withAudio(item, ["originalAudio", "translationAudio"], dropped) : item,
        ),
      };
    case "definitions":
      return {
        ...block,
        items: (block.items as unknown[]).map((item) => {
          if (!isRecord(item) || !Array.isArray(item.examples)) return item;
          return {
            ...item,
            examples: item.examples.map((example) =>
              isRecord(example) ? withAudio(example, ["originalAudio", "translationAudio"], dropped) : example,
            ),
          };
        }),
      };
    default:
      return block;
  }
}

const textFields = ["text", "content", "message", "title", "summary", "label", "value", "items"];

function collectStrings(value: unknown, out: string[], seen: Set<unknown>): void {
  if (typeof value === "string") {
    const trimmed = value.trim();
    if (trimmed && !out.includes(trimmed)) out.push(trimmed);
    return;
  }
  if (value === null || typeof value !== "object" || seen.has(value)) return;
  seen.add(value);
  if (Array.isArray(value)) {
    for (const item of value) collectStrings(item, out, seen);
    return;
  }
  for (const field of textFields) collectStrings((value as Record<string, unknown>)[field], out, seen);
}

// Anything that is not a result block is shown as plain text where text can be found.
export function fallbackBlock(value: unknown): ResultBlock {
  const strings: string[] = [];
  collectStrings(value, strings, new Set());
  let labelParams: Record<string, string> | undefined;
  if (Array.isArray(value)) labelParams = { type: "array" };
  else if (isRecord(value)) labelParams = nonBlank(value.type) ? { type: (value.type as string).trim() } : undefined;
  else labelParams = { type: value === null ? "null" : typeof value };
  if (strings.length === 0) return { type: "custom-text", label: unsupportedLabel, items: [] };
  const block: ResultBlock = { type: "custom-text", label: fallbackLabel, items: [strings.join("\n")] };
  if (labelParams) block.labelParams = labelParams;
  return block;
}

export function isFailureRecord(
  value: unknown,
): value is { kind: "failure"; failure?: SourceFailure; error?: SourceFailure; message?: string } {
  return isRecord(value) && value.kind === "failure";
}

function failureOfRecord(record: { failure?: SourceFailure; error?: SourceFailure; message?: string }): SourceFailure {
  const source = record.failure ?? record.error ?? (record as unknown as SourceFailure);
  return { ...source, message: typeof source.message === "string" ? source.message : "Translation source failed" };
}

function isOperation(value: unknown): value is ResultOperation {
  return isRecord(value) && (value.operation === "append" || value.operation === "replace") && isRecord(value.item);
}

function isReadableStream(value: unknown): value is ReadableStream<unknown> {
  return typeof ReadableStream !== "undefined" && value instanceof ReadableStream;
}

function isAsyncIterable(value: unknown): value is AsyncIterable<unknown> {
  return (
    value !== null &&
    typeof value === "object" &&
    typeof (value as AsyncIterable<unknown>)[Symbol.asyncIterator] === "function"
  );
}

async function* readStream(stream: ReadableStream<unknown>): AsyncGenerator<unknown, void, void> {
  const reader = stream.getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      yield value;
    }
  } finally {
    reader.releaseLock();
  }
}

// Cleans the details of a failure: no stack frames, no error-name prefix, no repeats.
export function cleanFailureDetails(details: unknown, message: string): string | undefined {
  if (typeof details !== "string" || !details.trim()) return undefined;
  try {
    const parsed = JSON.parse(details) as unknown;
    if (isRecord(parsed) && typeof parsed.kind === "string" && typeof parsed.message === "string") {
      return parsed.message === message ? undefined : parsed.message;
    }
  } catch {
    // not JSON
  }
  const lines: string[] = [];
  for (const raw of details.split("\n")) {
    if (/^\s+at\s+\S/.test(raw)) continue;
    const line = raw.trim().replace(/^(?:[A-Za-z_$][\w$]*Error|Error):\s*/, "");
    if (line && !lines.includes(line)) lines.push(line);
  }
  const joined = lines.join("\n");
  return joined && joined !== message ? joined : undefined;
}

export function classifyNetworkFailure(error: {
  message?: unknown;
  kind?: unknown;
}): "network-permission-missing" | "network-host-blocked" | null {
  const message = typeof error.message === "string" ? error.message : "";
  if (/requires "network" permission/.test(message)) return "network-permission-missing";
  if (error.kind === "NetworkPermissionBlocked" || /not allowed to (?:request|connect) host/.test(message))
    return "network-host-blocked";
  return null;
}

// A thrown error (not an abort) as the source's failure.
export function normalizeThrownFailure(error: unknown): SourceFailure {
  if (isFailureRecord(error)) return failureOfRecord(error);
  const record = (isRecord(error) ? error : { message: String(error) }) as Record<string, unknown>;
  const carried = record.failure;
  if (isRecord(carried) && typeof carried.message === "string") return { ...(carried as unknown as SourceFailure) };
  const kind = classifyNetworkFailure(record);
  const rawMessage = typeof record.message === "string" && record.message ? record.message : String(error);
  let failure: SourceFailure;
  if (kind === "network-host-blocked") {
    failure = {
      message: "extensions.error.networkHostBlocked",
      diagnostics: { code: "EXTENSION_NETWORK_HOST_BLOCKED" },
    };
  } else if (kind === "network-permission-missing") {
    failure = {
      message: "extensions.error.networkPermissionMissing",
      diagnostics: { code: "EXTENSION_NETWORK_PERMISSION_MISSING" },
    };
  } else {
    failure = { message: rawMessage, diagnostics: { code: "TRANSLATION_SOURCE_EXECUTION_FAILED" } };
  }
  const details = cleanFailureDetails(record.details ?? (kind ? rawMessage : undefined), failure.message);
  if (details) failure.details = details;
  if (typeof record.retryable === "boolean") failure.retryable = record.retryable;
  if (isRecord(record.action) && record.action.type === "open-url")
    failure.action = record.action as SourceFailure["action"];
  return failure;
}

export interface StageOutcome {
  sourceId: string;
  state: SourceState;
  usable: boolean;
  aborted: boolean;
}

export interface RunStageOptions {
  now: () => number;
  // A thrown error with this code cancels the whole request.
  onRequestCancelled?: () => void;
}

// Runs one stage and folds its output into its source state, publishing as it goes.
export async function runStage(
  stage: Stage,
  sourceId: string,
  context: TranslationContext,
  signal: AbortSignal,
  callbacks: PipelineCallbacks,
  options: RunStageOptions,
): Promise<StageOutcome> {
  const state: SourceState = { status: "loading", results: [], failure: null };
  callbacks.onStatus(sourceId, "loading");
  const dropped = { count: 0 };
  let warned = false;
  let lastText: { text: string; audio: string } | null = null;
  let lastTextAt = -Infinity;
  let pendingText: { text: string; audio: unknown } | null = null;

  const publish = (operation: ResultOperation, merged: ResultBlock) => {
    if (callbacks.onResultUpdate) callbacks.onResultUpdate(sourceId, { operation: operation.operation, item: merged });
    else callbacks.onResult(sourceId, merged);
  };

  const apply = (operation: ResultOperation) => {
    const item = sanitizeBlock(operation.item, dropped);
    const key = blockKey(item);
    const index = state.results.findIndex((block) => blockKey(block) === key);
    let merged = item;
    if (operation.operation === "append" && index >= 0) {
      const existing = state.results[index];
      if (item.type === "text") {
        merged = { ...existing, text: String(existing.text ?? "") + String(item.text ?? "") };
        if (item.audio !== undefined) merged.audio = item.audio;
      } else if (item.type === "markdown") {
        merged = { ...existing, content: String(existing.content ?? "") + String(item.content ?? "") };
        if (typeof item.thinking === "string") merged.thinking = String(existing.thinking ?? "") + item.thinking;
        if (item.thinkingDuration !== undefined) merged.thinkingDuration = item.thinkingDuration;
        if (item.thinkingStartedAt !== undefined) merged.thinkingStartedAt = item.thinkingStartedAt;
        if (item.audio !== undefined) merged.audio = item.audio;
      }
    }
    if (index >= 0) state.results[index] = merged;
    else state.results.push(merged);
    publish(operation, merged);
    if (dropped.count > 0 && !warned) {
      warned = true;
      callbacks.onFeedback?.(sourceId, { message: invalidOutputFeedback, level: "warning" });
    }
  };

  const flushText = () => {
    if (!pendingText) return;
    const audioKey = JSON.stringify(pendingText.audio ?? null);
    const { text, audio } = pendingText;
    pendingText = null;
    if (lastText && lastText.text === text && lastText.audio === audioKey) return;
    lastText = { text, audio: audioKey };
    lastTextAt = options.now();
    const block: ResultBlock = { type: "text", text };
    if (audio !== undefined) block.audio = audio;
    apply({ operation: "replace", item: block });
  };

  const addPlainText = (block: ResultBlock) => {
    const base = pendingText?.text ?? lastText?.text ?? "";
    const audio = block.audio !== undefined ? block.audio : pendingText?.audio;
    pendingText = { text: base + String(block.text ?? ""), audio };
    if (lastText === null || options.now() - lastTextAt >= textPublishIntervalMs) flushText();
  };

  const handle = (item: unknown) => {
    if (item === undefined || item === null) return;
    if (isOperation(item)) {
      flushText();
      apply(item);
      return;
    }
    if (isRecord(item) && item.type === "text" && typeof item.text === "string" && isResultBlock(item)) {
      addPlainText(item);
      return;
    }
    flushText();
    if (isFailureRecord(item)) {
      state.failure = failureOfRecord(item);
      return;
    }
    if (isResultBlock(item)) apply({ operation: "replace", item });
    else apply({ operation: "replace", item: fallbackBlock(item) });
  };

  const reporter = {
    onFeedback: (feedback: { message: string; level: string }) => {
      state.completion = feedback;
      callbacks.onFeedback?.(sourceId, feedback);
    },
    onTranslationCompleteness: (value: string) => {
      state.translationCompleteness = value;
      callbacks.onTranslationCompleteness?.(sourceId, value);
    },
    onTimingMilestone: (milestone: string) => callbacks.onExtensionTimingMilestone?.(sourceId, milestone),
  };

  try {
    if (signal.aborted) throw signal.reason ?? new DOMException("Aborted", "AbortError");
    const output = await stage.run(context, signal, reporter);
    if (isReadableStream(output) || isAsyncIterable(output)) {
      callbacks.onStreamStart?.(sourceId);
      const iterable = isReadableStream(output) ? readStream(output) : output;
      for await (const item of iterable) {
        if (signal.aborted) throw signal.reason ?? new DOMException("Aborted", "AbortError");
        handle(item);
        if (state.failure) break;
      }
    } else if (Array.isArray(output)) {
      for (const item of output) {
        handle(item);
        if (state.failure) break;
      }
    } else {
      handle(output);
    }
    if (signal.aborted) throw signal.reason ?? new DOMException("Aborted", "AbortError");
  } catch (error) {
    if (signal.aborted || isCancellation(error)) {
      if (!signal.aborted && isCancellation(error)) options.onRequestCancelled?.();
      // An abort ends the stage silently and unusable.
      return { sourceId, state, usable: false, aborted: true };
    }
    flushText();
    state.failure = normalizeThrownFailure(error);
  }
  flushText();
  if (state.failure) {
    state.failure = withReason(state.failure, context.isOnline);
    const usable = state.results.some(hasUsableContent);
    state.status = usable ? "partial" : "error";
    if (!usable) state.results = [];
    callbacks.onError?.(sourceId, state.failure);
  } else {
    state.status = "done";
  }
  callbacks.onStatus(sourceId, state.status);
  return { sourceId, state, usable: stateIsUsable(state), aborted: false };
}
