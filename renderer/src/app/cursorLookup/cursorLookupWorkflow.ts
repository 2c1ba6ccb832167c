// The lookup shortcut's workflow: the cursor text lookup node reads the word
// under the pointer and outlines it, then the panel node shows the panel
// beside the pointer and hands it the word to translate. Runs are admitted
// one at a time.
import type {
  WorkflowDefinition,
  WorkflowExecutable,
  WorkflowNodeContext,
  WorkflowNodeOutcome,
} from "../workflows/workflowEngine";
import type { CursorTextHit } from "./cursorCaptureAnswer";
import { normalizeHighlightColor } from "./cursorCaptureAnswer";
import { type CursorLookupToken, isToken } from "../../shared/cursorLookupToken";
import type { CursorLookupInteractions } from "./cursorLookupInteractions";
import {
  directIntentStateKey,
  type FeedbackNotice,
  failureNotice,
  interactionTokenStateKey,
  noTextNotice,
  permissionRecoveryKind,
  type PermissionRecoveryKind,
  permissionRetryStateKey,
  recognizingDelayMs,
  recognizingNotice,
  replacementHighlightStateKey,
} from "./cursorLookupPress";
import {
  CursorCaptureProviderError,
  type CursorLookupParams,
  type CursorLookupResult,
  type CursorTextRecovery,
  CursorTextUnavailableError,
  type HighlightIdentity,
  type LookupPress,
} from "./cursorTextLookup";

export const cursorLookupWorkflowId = "app:cursor-lookup";
export const cursorCaptureExecutableId = "app:ocr/cursor-capture";
export const panelTranslationExecutableId = "app:translation/panel";
export const cursorLookupAdmissionKey = "cursor-lookup";

// Stored with the run; the Workflows page shows these in the user's language.
export const cursorLookupWorkflow: WorkflowDefinition = {
  workflowId: cursorLookupWorkflowId,
  workflowLabel: "Translate the word under the pointer",
  admissionKey: cursorLookupAdmissionKey,
  definition: {
    label: "Translate the word under the pointer",
    i18nKey: "workflows.builtin.cursorLookup",
    startMode: "shortcut",
    nodes: [
      { nodeType: "step", nodeId: "cursor-capture", executableId: cursorCaptureExecutableId },
      { nodeType: "step", nodeId: "translate-in-panel", executableId: panelTranslationExecutableId },
    ],
  },
};

export interface CursorLookupNodeParams {
  scope: "word" | "sentence";
  showHighlight: boolean;
  highlightColor: string;
  service: string | null;
  // The recognition mode to read in; none: the service's default.
  language: string | null;
}

export const cursorLookupParamKeys = ["scope", "showHighlight", "highlightColor", "service", "language"] as const;

// The node's parameters with their defaults; an unknown scope is kept so the lookup refuses it.
export function cursorLookupNodeParams(params: CursorLookupParams): CursorLookupNodeParams {
  return {
    scope: (params.scope ?? "word") as "word" | "sentence",
    showHighlight: typeof params.showHighlight === "boolean" ? params.showHighlight : true,
    highlightColor: normalizeHighlightColor(params.highlightColor),
    service: typeof params.service === "string" && params.service !== "" ? params.service : null,
    language: typeof params.language === "string" && params.language !== "" ? params.language : null,
  };
}

// Workflow-state entries the lookup leaves for the nodes after it.
export const cursorWordStateKey = "cursorWord";
export const selectedWordStateKey = "selectedWord";
export const translationContextStateKey = "selectedWordTranslationContext";
export const highlightActiveStateKey = "ocrHighlightActive";

export interface CursorWordRecord {
  activeScope: "word" | "sentence";
  hit: CursorTextHit;
  showHighlight: boolean;
  highlightColor: string;
  highlightIdentity: HighlightIdentity;
  cursorLookupInteractionToken?: CursorLookupToken;
}

// A lookup the system kept from the text: the person allows it and tries
// once more; the retry answers what came of it.
export interface PermissionRecoveryTask {
  readonly kind: PermissionRecoveryKind;
  readonly instanceKey: string;
  readonly token: CursorLookupToken;
  readonly recoveries: readonly CursorTextRecovery[];
  readonly at: { x: number; y: number };
  // The task stays current while the run was not stopped and its press is the newest.
  isCurrent(): boolean;
}

// What a press of the lookup shortcut needs beyond the lookup: its
// interactions and the capsule's notices.
export interface PressDeps {
  readonly interactions: CursorLookupInteractions;
  notify(notice: FeedbackNotice): void;
  dismiss(token: CursorLookupToken): void;
  startRecovery?(task: PermissionRecoveryTask): void;
  setTimer(run: () => void, ms: number): () => void;
}

export interface CursorCaptureNodeDeps {
  lookup(
    params: CursorLookupNodeParams,
    cursor: { x: number; y: number },
    diagnosticId: string,
    origin: "direct" | "workflow",
    press?: LookupPress,
  ): Promise<CursorLookupResult>;
  press?: PressDeps;
  // The pointer now, for a run that was not given one.
  cursorPosition(): Promise<{ x: number; y: number }>;
  hideHighlight(identity: HighlightIdentity): Promise<void>;
  // Told of each text found, with the time the lookup took.
  found?(found: {
    result: Extract<CursorLookupResult, { outcome: "text" }>;
    cursor: { x: number; y: number };
    diagnosticId: string;
    elapsedMs: number;
  }): void;
  now(): number;
}

const failureText = (error: unknown) =>
  error instanceof CursorCaptureProviderError
    ? `${error.failureCode}: ${error.diagnostic}`
    : error instanceof Error
      ? error.message
      : String(error);

type FoundText = Extract<CursorLookupResult, { outcome: "text" }>;

// The entries the nodes after the lookup read.
function keepFound(
  context: WorkflowNodeContext,
  params: CursorLookupNodeParams,
  result: FoundText,
  token?: CursorLookupToken,
): void {
  // Text read without its place on screen leaves no cursor word.
  if (result.hit) {
    const record: CursorWordRecord = {
      activeScope: params.scope,
      hit: result.hit,
      showHighlight: result.showHighlight,
      highlightColor: result.highlightColor,
      highlightIdentity: result.highlight,
      ...(token ? { cursorLookupInteractionToken: token } : {}),
    };
    context.workflowState.set(cursorWordStateKey, record);
  }
  context.workflowState.set(highlightActiveStateKey, result.showHighlight);
  if (params.scope === "word") {
    context.workflowState.set(selectedWordStateKey, result.text);
    context.workflowState.set(translationContextStateKey, result.context);
  }
}

const isIdentity = (value: unknown): value is HighlightIdentity => {
  const identity = (value ?? {}) as Record<string, unknown>;
  return [identity.sessionId, identity.generation].every((n) => Number.isSafeInteger(n) && (n as number) > 0);
};

// A press of the lookup shortcut: it draws into the highlight its interaction
// began, says "recognizing" when the answer is slow, and turns what it found
// (or did not) into the capsule's notices; an older press's answer is dropped.
async function runPress(
  deps: CursorCaptureNodeDeps,
  press: PressDeps,
  context: WorkflowNodeContext,
  params: CursorLookupNodeParams,
  cursor: { x: number; y: number },
): Promise<WorkflowNodeOutcome> {
  const { interactions } = press;
  const state = context.workflowState;
  const fail = (code: string, diagnostic: string) =>
    new CursorCaptureProviderError("provider_failed", "projection", code, diagnostic, context.diagnosticId);
  const highlight = state.get(replacementHighlightStateKey);
  if (!isIdentity(highlight) || state.get(directIntentStateKey) !== true)
    throw fail("cursor_lookup_interaction_context_missing", "the press gave no highlight replacement");
  const token = state.get(interactionTokenStateKey);
  if (!isToken(token)) throw fail("cursor_lookup_interaction_token_missing", "the press gave no interaction token");
  if (!interactions.isCurrent(token)) return { outcome: "cancelled", reason: "aborted" };
  const cancelTimer = press.setTimer(() => {
    if (!context.signal.aborted && interactions.isCurrent(token)) press.notify(recognizingNotice(token, cursor));
  }, recognizingDelayMs);
  // Nothing to show: the press's outline and notices go, and its interaction closes.
  const putAway = async () => {
    const { current } = await interactions.invalidatePresentation(token, highlight);
    if (current) interactions.close(token);
    return current;
  };
  const started = deps.now();
  let result: CursorLookupResult;
  try {
    result = await deps.lookup(params, cursor, context.diagnosticId, "direct", { highlight });
  } catch (error) {
    cancelTimer();
    const current = await putAway();
    // Stopped, or a newer press took over: nothing of this press is shown.
    if (context.signal.aborted || !current) return { outcome: "cancelled", reason: "aborted" };
    if (
      error instanceof CursorTextUnavailableError &&
      state.get(permissionRetryStateKey) !== true &&
      press.startRecovery
    ) {
      press.startRecovery({
        kind: permissionRecoveryKind(error.recoveries),
        instanceKey: `cursor-lookup:${token.interactionId}:${token.revision}`,
        token,
        recoveries: error.recoveries,
        at: cursor,
        isCurrent: () => !context.signal.aborted && interactions.isCurrent(token),
      });
      return { outcome: "cancelled", reason: "permission_required" };
    }
    // The person is told why; the run ends cancelled, its reason the failure's code.
    if (error instanceof CursorCaptureProviderError) {
      press.notify(failureNotice(token, cursor, error.reason));
      return { outcome: "cancelled", reason: error.failureCode };
    }
    throw error;
  } finally {
    cancelTimer();
  }
  if (result.outcome !== "text" || result.text.trim() === "") {
    const reason = result.outcome === "cancelled" ? result.reason : "no_text";
    const current = reason === "aborted" ? false : await putAway();
    if (reason === "no_text" && current && !context.signal.aborted)
      press.notify(noTextNotice(token, cursor, result.outcome === "cancelled" ? result.effectiveLanguage : undefined));
    return { outcome: "cancelled", reason };
  }
  // Text without its place is not presented: nothing of it can be outlined or switched.
  const shown = result.hit
    ? interactions.present(token, {
        activeScope: params.scope,
        highlightIdentity: result.highlight,
        hit: result.hit,
        highlightStyle: { show: params.showHighlight, color: params.highlightColor },
      })
    : interactions.isCurrent(token);
  if (context.signal.aborted || !shown) {
    await deps.hideHighlight(result.highlight).catch(() => {});
    return { outcome: "cancelled", reason: "aborted" };
  }
  press.dismiss(token);
  keepFound(context, params, result, token);
  deps.found?.({ result, cursor, diagnosticId: context.diagnosticId, elapsedMs: deps.now() - started });
  return { outcome: "output", output: { type: "text", value: result.text.trim() } };
}

export function cursorCaptureExecutable(deps: CursorCaptureNodeDeps): WorkflowExecutable {
  return {
    id: cursorCaptureExecutableId,
    label: "Read the text under the pointer",
    safeParamKeys: cursorLookupParamKeys,
    effectiveParams: (params) => ({ ...cursorLookupNodeParams(params) }),
    errorText: failureText,
    async execute(context: WorkflowNodeContext) {
      const params = context.params as unknown as CursorLookupNodeParams;
      let cursor = context.cursorPosition;
      if (!cursor) {
        try {
          cursor = await deps.cursorPosition();
        } catch (error) {
          throw new CursorCaptureProviderError(
            "provider_failed",
            "desktop_context",
            "cursor_geometry_unavailable",
            String(error),
            context.diagnosticId,
          );
        }
      }
      if (deps.press && context.origin === "direct") return runPress(deps, deps.press, context, params, cursor);
      const started = deps.now();
      const result = await deps.lookup(params, cursor, context.diagnosticId, context.origin);
      if (result.outcome !== "text" || result.text.trim() === "") {
        return { outcome: "cancelled", reason: result.outcome === "cancelled" ? result.reason : "no_text" };
      }
      // Stopped while the lookup ran: its outline goes too.
      if (context.signal.aborted) {
        await deps.hideHighlight(result.highlight).catch(() => {});
        throw new Error("cursor capture aborted");
      }
      keepFound(context, params, result);
      deps.found?.({ result, cursor, diagnosticId: context.diagnosticId, elapsedMs: deps.now() - started });
      return { outcome: "output", output: { type: "text", value: result.text.trim() } };
    },
  };
}

export interface PanelNodeDeps {
  // Shows the panel beside the pointer, clear of the looked-up text that
  // reaches `reach` logical units left and right of it.
  showPanel(at: { x: number; y: number }, reach: WordReach): Promise<void>;
  // True once the panel took the text.
  handToPanel(fragment: {
    id: string;
    text: string;
    source?: string;
    cursorLookupInteractionToken?: CursorLookupToken;
  }): Promise<boolean>;
  cursorPosition(): Promise<{ x: number; y: number }>;
}

export const panelRefusedText = "the translation panel did not take the text";

// How far the looked-up text reaches left and right of the pointer, in
// logical units: the panel opens past one of its ends, so it never covers the
// outlined word.
export interface WordReach {
  left: number;
  right: number;
}

export function wordReach(record: CursorWordRecord | undefined): WordReach {
  const fragments = record?.hit.selections[record.activeScope]?.geometry.fragments ?? [];
  if (!record || fragments.length === 0) return { left: 0, right: 0 };
  const anchor = record.hit.anchor.globalLogical.x;
  const left = Math.min(...fragments.map((f) => f.globalLogical.x));
  const right = Math.max(...fragments.map((f) => f.globalLogical.x + f.globalLogical.width));
  return { left: Math.max(0, Math.ceil(anchor - left)), right: Math.max(0, Math.ceil(right - anchor)) };
}

// The scope the panel's text was read in and the scopes the hit holds, so
// the panel can offer the other one.
export function cursorLookupScopeFields(
  hit: CursorTextHit,
  scope: "word" | "sentence",
): { cursorLookupScope: "word" | "sentence"; cursorLookupScopes: ("word" | "sentence")[] } {
  return {
    cursorLookupScope: scope,
    cursorLookupScopes: (["word", "sentence"] as const).filter((each) => hit.selections[each] !== undefined),
  };
}

export function panelTranslationExecutable(deps: PanelNodeDeps): WorkflowExecutable {
  return {
    id: panelTranslationExecutableId,
    label: "Translate in the panel",
    safeParamKeys: [],
    effectiveParams: () => ({}),
    async execute(context: WorkflowNodeContext) {
      const text = typeof context.input?.value === "string" ? context.input.value.trim() : "";
      if (text === "") return { outcome: "cancelled", reason: "no_text" };
      const at = context.cursorPosition ?? (await deps.cursorPosition());
      const record = context.workflowState.get(cursorWordStateKey) as CursorWordRecord | undefined;
      await deps.showPanel(at, wordReach(record));
      // The panel keeps a word from the pointer apart from a typed or selected text.
      const taken = await deps.handToPanel({
        id: context.diagnosticId,
        text,
        ...(record ? { source: "cursor-lookup", ...cursorLookupScopeFields(record.hit, record.activeScope) } : {}),
        ...(record?.cursorLookupInteractionToken
          ? { cursorLookupInteractionToken: record.cursorLookupInteractionToken }
          : {}),
      });
      if (!taken) throw new Error(panelRefusedText);
      return { outcome: "output", output: { type: "text", value: text } };
    },
  };
}
