// What the capsule tells of a cursor lookup beside the pointer: that it is
// still recognising, that nothing was found, or why it failed. Each notice is
// bound to the lookup's token: a newer press puts the older notice away, the
// lookup's own end dismisses its "recognizing", and a notice of an older
// press arriving late is not shown. Pure; the capsule draws what it holds.
import { type CursorLookupToken, isToken, tokenArgument } from "../../shared/cursorLookupToken";

export type FeedbackKind = "recognizing" | "no_text" | "failure" | "permission";

// What a notice's button does: the OCR settings, the system's privacy settings, one more try.
export type FeedbackActionId = "ocr_settings" | "accessibility_settings" | "screen_recording_settings" | "retry";

export interface FeedbackAction {
  readonly id: FeedbackActionId;
  readonly labelKey: string;
}

export interface CursorLookupFeedback {
  readonly token: CursorLookupToken;
  readonly kind: FeedbackKind;
  readonly messageKey: string;
  readonly supportingKey?: string;
  // The language the recognition ran in, told with "no text".
  readonly language?: string;
  readonly actions: readonly FeedbackAction[];
  // Where the pointer was: the notice opens beside it.
  readonly at?: { x: number; y: number };
  // The task a "retry" resumes.
  readonly taskKey?: string;
}

// The main window shows a notice with this capsule command.
export const cursorLookupFeedbackShowCommand = "capsule.cursorLookupFeedback.show";

// The main window's command that runs a button of the capsule's permission notice.
export const cursorLookupRecoveryCommand = "permission.resolveCapsule";

// How long each notice stays when nothing puts it away sooner.
export const feedbackLifetimeMs: Readonly<Record<FeedbackKind, number>> = {
  recognizing: 15_000,
  no_text: 8_000,
  failure: 8_000,
  permission: 30_000,
};

const kinds: readonly FeedbackKind[] = ["recognizing", "no_text", "failure", "permission"];
const actionIds: readonly FeedbackActionId[] = [
  "ocr_settings",
  "accessibility_settings",
  "screen_recording_settings",
  "retry",
];
const key = (value: unknown): value is string => typeof value === "string" && /^[A-Za-z0-9_.]+$/.test(value);

// The notice a bus command carries, checked field by field.
export function readFeedback(args: unknown, command: string): CursorLookupFeedback {
  const value = (typeof args === "object" && args !== null ? args : {}) as Record<string, unknown>;
  const token = tokenArgument(value, command);
  if (!kinds.includes(value.kind as FeedbackKind)) throw new Error(`${command} received an unknown kind`);
  if (!key(value.messageKey)) throw new Error(`${command} requires a messageKey`);
  if (value.supportingKey !== undefined && !key(value.supportingKey))
    throw new Error(`${command} received a supportingKey that is no key`);
  const actions = Array.isArray(value.actions) ? value.actions : [];
  const read: FeedbackAction[] = actions.map((action) => {
    const { id, labelKey } = (action ?? {}) as Record<string, unknown>;
    if (!actionIds.includes(id as FeedbackActionId) || !key(labelKey))
      throw new Error(`${command} received an action that is no {id, labelKey}`);
    return { id: id as FeedbackActionId, labelKey };
  });
  const at = value.at as Record<string, unknown> | undefined;
  return {
    token,
    kind: value.kind as FeedbackKind,
    messageKey: value.messageKey,
    ...(value.supportingKey !== undefined ? { supportingKey: value.supportingKey as string } : {}),
    ...(typeof value.language === "string" && value.language.trim() !== ""
      ? { language: value.language.slice(0, 64) }
      : {}),
    actions: read,
    ...(at && Number.isFinite(at.x) && Number.isFinite(at.y) ? { at: { x: at.x as number, y: at.y as number } } : {}),
    ...(typeof value.taskKey === "string" && value.taskKey !== "" ? { taskKey: value.taskKey } : {}),
  };
}

const ofInteraction = (feedback: CursorLookupFeedback, token: CursorLookupToken) =>
  feedback.token.interactionId === token.interactionId && feedback.token.revision <= token.revision;

export function createFeedbackBook() {
  let shown: CursorLookupFeedback | null = null;
  // Every press below this revision is older than one already seen.
  let watermark = 0;
  // A lookup's end came: its late "recognizing" is not shown.
  let ended: CursorLookupToken | null = null;
  const clear = (when: (feedback: CursorLookupFeedback) => boolean) => {
    if (!shown || !when(shown)) return false;
    shown = null;
    return true;
  };
  return {
    get shown() {
      return shown;
    },
    // "accepted" when the notice is the one to show now.
    show(feedback: CursorLookupFeedback): "accepted" | "stale" {
      if (!isToken(feedback.token) || feedback.token.revision < watermark) return "stale";
      if (feedback.kind === "recognizing" && ended && ofInteraction(feedback, ended)) return "stale";
      if (shown && shown.token.revision > feedback.token.revision) return "stale";
      shown = feedback;
      return "accepted";
    },
    // The lookup found its text.
    dismiss(token: CursorLookupToken): boolean {
      ended = token;
      return clear((feedback) => ofInteraction(feedback, token));
    },
    // A newer press: every notice of an older one goes.
    invalidateOlder(token: CursorLookupToken): boolean {
      watermark = Math.max(watermark, token.revision);
      return clear((feedback) => feedback.token.revision < token.revision);
    },
    // The lookup's presentation is put away (it failed or found nothing).
    invalidatePresentation(token: CursorLookupToken): boolean {
      ended = token;
      return clear((feedback) => ofInteraction(feedback, token));
    },
    // The notice went (its time ran out, a click elsewhere).
    closed(feedback: CursorLookupFeedback): void {
      if (shown === feedback) shown = null;
    },
  };
}

export type FeedbackBook = ReturnType<typeof createFeedbackBook>;
