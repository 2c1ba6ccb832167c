// What kind of failure a bus command or the engine behind it met, so that a
// window shows the person a text of its own catalogue in their language; the
// error's text itself is for the log and for developer mode.
import type { TextKey } from "./i18n/en";
import { hasText, type TranslateParams } from "./i18n/textCatalogue";

export const failureKinds = [
  "no-services",
  "bad-request",
  "refused",
  "unavailable",
  "timed-out",
  "cancelled",
  "unexpected",
] as const;

export type FailureKind = (typeof failureKinds)[number];

// An error that names its kind; the bus carries the kind with its text.
export class KindedError extends Error {
  constructor(
    readonly kind: FailureKind,
    message: string,
  ) {
    super(message);
    this.name = "KindedError";
  }
}

export const isFailureKind = (value: unknown): value is FailureKind =>
  typeof value === "string" && (failureKinds as readonly string[]).includes(value);

// Texts of the native side of the bus, which carry no kind of their own: the
// window asked for is not there or could not be reached.
const unreachableTexts = [
  /has no active WebView host/,
  /^command bus target window not found/,
  /^command bus emit failed/,
  /^command bus is unavailable to inactive physical host/,
  /^the command bus needs the shell$/,
  /^the command bus has not been set up in this window$/,
];

export function failureKindOf(error: unknown): FailureKind {
  const kind = (error as { kind?: unknown } | null)?.kind;
  if (isFailureKind(kind)) return kind;
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return unreachableTexts.some((pattern) => pattern.test(text)) ? "unavailable" : "unexpected";
}

export const failureKindKeys: Readonly<Record<FailureKind, TextKey>> = {
  "no-services": "failure.noServices",
  "bad-request": "failure.badRequest",
  refused: "failure.refused",
  unavailable: "failure.unavailable",
  "timed-out": "failure.timedOut",
  cancelled: "failure.cancelled",
  unexpected: "failure.unexpected",
};

// What a window keeps of a failure to show it: the kind for the person, the
// error's own text for developer mode.
export interface ShownFailure {
  readonly kind: FailureKind;
  readonly cause: string;
}

export function shownFailureOf(error: unknown): ShownFailure {
  const cause = error instanceof Error ? error.message : typeof error === "string" ? error : JSON.stringify(error);
  return { kind: failureKindOf(error), cause: cause ?? "" };
}

// A failure as another window sent it (JSON); anything else is no failure.
export function shownFailureFrom(value: unknown): ShownFailure | null {
  if (typeof value !== "object" || value === null) return null;
  const { kind, cause } = value as { kind?: unknown; cause?: unknown };
  if (!isFailureKind(kind)) return null;
  return { kind, cause: typeof cause === "string" ? cause : "" };
}

// The person's words for a failure: an error whose text is a key of the
// catalogue already says it in the program's words; any other, by its kind.
// The raw cause is added only for a developer.
export function failureWords(
  failure: ShownFailure,
  t: (key: TextKey, params?: TranslateParams) => string,
  developerMode: boolean,
): { reason: string; cause: string | null } {
  const own = failure.cause.trim();
  if (hasText(own)) return { reason: t(own), cause: null };
  return { reason: t(failureKindKeys[failure.kind]), cause: developerMode && own !== "" ? own : null };
}
