// What a press of the lookup shortcut hands its run (the press's token and
// the highlight it draws into), and the notices the capsule shows of it.
import type { FeedbackActionId } from "../../pages/capsule/cursorLookupFeedback";
import type { CursorLookupToken } from "../../shared/cursorLookupToken";
import type { CaptureFailureReason, CursorTextRecovery, HighlightIdentity } from "./cursorTextLookup";

export const interactionTokenStateKey = "cursorLookupInteractionToken";
export const replacementHighlightStateKey = "cursorLookupReplacementHighlight";
export const directIntentStateKey = "cursorLookupDirectIntent";
export const permissionRetryStateKey = "__cursorPermissionContinuationAttempted";

// The delay before the capsule says the lookup is still recognising.
export const recognizingDelayMs = 2000;

export function pressState(
  token: CursorLookupToken,
  highlight: HighlightIdentity,
  retried = false,
): Record<string, unknown> {
  return {
    [interactionTokenStateKey]: token,
    [replacementHighlightStateKey]: highlight,
    [directIntentStateKey]: true,
    ...(retried ? { [permissionRetryStateKey]: true } : {}),
  };
}

// One notice, as the capsule's "capsule.cursorLookupFeedback.show" takes it.
export interface FeedbackNotice {
  readonly cursorLookupInteractionToken: CursorLookupToken;
  readonly kind: "recognizing" | "no_text" | "failure" | "permission";
  readonly messageKey: string;
  readonly supportingKey?: string;
  readonly language?: string;
  readonly actions: ReadonlyArray<{ id: FeedbackActionId; labelKey: string }>;
  readonly at?: { x: number; y: number };
  readonly taskKey?: string;
}

export const recognizingNotice = (token: CursorLookupToken, at: { x: number; y: number }): FeedbackNotice => ({
  cursorLookupInteractionToken: token,
  kind: "recognizing",
  messageKey: "cursorWord.toast.recognizing",
  actions: [],
  at,
});

// With the language the recognition ran in, when the native side said.
export const noTextNotice = (
  token: CursorLookupToken,
  at: { x: number; y: number },
  language: string | undefined,
): FeedbackNotice => ({
  cursorLookupInteractionToken: token,
  kind: "no_text",
  messageKey: "cursorWord.toast.noText",
  supportingKey: "cursorWord.toast.noTextHint",
  ...(language ? { language } : {}),
  actions: [{ id: "ocr_settings", labelKey: "cursorWord.toast.modifyOcrSettings" }],
  at,
});

const camel = (reason: string) => reason.replace(/_([a-z])/g, (_match, next: string) => next.toUpperCase());

// The message by reason; a refused capture offers the system's screen-recording settings.
export const failureNotice = (
  token: CursorLookupToken,
  at: { x: number; y: number },
  reason: CaptureFailureReason,
): FeedbackNotice => ({
  cursorLookupInteractionToken: token,
  kind: "failure",
  messageKey: `ocr.captureFailure.${camel(reason)}`,
  actions:
    reason === "not_granted" ? [{ id: "screen_recording_settings", labelKey: "ocr.captureFailure.openSettings" }] : [],
  at,
});

export type PermissionRecoveryKind =
  "cursor_text_lookup_accessibility" | "cursor_text_lookup_screen_recording" | "cursor_text_lookup";

export function permissionRecoveryKind(recoveries: readonly CursorTextRecovery[]): PermissionRecoveryKind {
  if (recoveries.length === 1 && recoveries[0] === "accessibility") return "cursor_text_lookup_accessibility";
  if (recoveries.length === 1 && recoveries[0] === "screen_recording") return "cursor_text_lookup_screen_recording";
  return "cursor_text_lookup";
}

// The notice of a lookup the system kept from the text: what to allow, and one more try.
export const permissionNotice = (
  token: CursorLookupToken,
  at: { x: number; y: number },
  recoveries: readonly CursorTextRecovery[],
  taskKey: string,
): FeedbackNotice => ({
  cursorLookupInteractionToken: token,
  kind: "permission",
  messageKey: `cursorWord.permission.${camel(permissionRecoveryKind(recoveries))}`,
  supportingKey: "cursorWord.permission.hint",
  actions: [
    ...recoveries.map((recovery) =>
      recovery === "accessibility"
        ? { id: "accessibility_settings" as const, labelKey: "cursorWord.permission.openAccessibility" }
        : { id: "screen_recording_settings" as const, labelKey: "ocr.captureFailure.openSettings" },
    ),
    { id: "retry" as const, labelKey: "ocr.captureFailure.retry" },
  ],
  at,
  taskKey,
});
