// Why a service failed, in one catalogue for every service and road: a code
// and its parameters, kept with the failure when it happens (whether the
// computer was online is known only then), and read in the reader's language
// whenever it is shown. A service's own words (often in the language of the
// moment it failed) stay behind the details.
import { textGap } from "./i18n/displayFormats";
import type { TextKey } from "./i18n/en";
import type { TranslateParams } from "./i18n/textCatalogue";

// What a failure record of any service holds that its reason is read from.
export interface FailureRecord {
  message: string;
  details?: string;
  diagnostics?: { code?: string; [key: string]: unknown };
  reason?: { code: string; params?: Record<string, string> };
}

export const serviceFailureCodes = [
  "offline",
  "unreachable",
  "badAddress",
  "redirects",
  "brokeOff",
  "keyRefused",
  "notFound",
  "rateLimited",
  "serviceError",
  "httpStatus",
  "emptyAnswer",
  "unreadable",
  "timedOut",
  "notSetUp",
  "disabled",
  "notRunning",
  "networkBlocked",
  "networkPermission",
  "invalidStrategy",
  "failed",
] as const;

export type ServiceFailureCode = (typeof serviceFailureCodes)[number];

export interface ServiceFailureReason {
  code: ServiceFailureCode;
  params?: Record<string, string>;
}

const isCode = (value: unknown): value is ServiceFailureCode =>
  typeof value === "string" && (serviceFailureCodes as readonly string[]).includes(value);

// Words of the HTTP client (both backends) and of the sandbox's fetch.
const transportCauses: Array<[RegExp, ServiceFailureCode]> = [
  [/\btimed? ?out\b|\btimeout\b|deadline/i, "timedOut"],
  [/\bbuilder error\b|invalid url|url is not valid|unsupported protocol/i, "badAddress"],
  [/\berror following redirect\b|too many redirects/i, "redirects"],
  [/\b(?:request or response body error|error decoding response body)\b|connection (?:reset|closed)/i, "brokeOff"],
  [
    /\berror sending request\b|could(?: not|n't) (?:resolve|connect)|connection refused|network ?error|failed to fetch|unreachable|no route to host/i,
    "unreachable",
  ],
];

// The reasons a default-set member is passed over before anything runs.
const skipCauses: Record<string, ServiceFailureCode> = {
  "missing-config": "notSetUp",
  "missing-provider": "notSetUp",
  disabled: "disabled",
  "extension-not-active": "notRunning",
  "translation.invalidDefaultSetStrategy": "invalidStrategy",
  "extensions.error.networkHostBlocked": "networkBlocked",
  "extensions.error.networkPermissionMissing": "networkPermission",
};

function statusOf(failure: FailureRecord): number | null {
  const carried = (failure as { status?: unknown }).status ?? failure.diagnostics?.status;
  if (typeof carried === "number" && carried >= 100 && carried < 600) return carried;
  const match = /\bHTTP (\d{3})\b/.exec(`${failure.message}\n${failure.details ?? ""}`);
  return match ? Number(match[1]) : null;
}

function reasonOfStatus(status: number): ServiceFailureReason {
  const params = { status: String(status) };
  if (status === 401 || status === 403) return { code: "keyRefused", params };
  if (status === 404) return { code: "notFound", params };
  if (status === 408 || status === 504) return { code: "timedOut" };
  if (status === 429) return { code: "rateLimited", params };
  if (status >= 500) return { code: "serviceError", params };
  return { code: "httpStatus", params };
}

// The provider's own message inside a JSON error body, when it has one.
function messageOfJson(value: unknown): string | undefined {
  if (!value || typeof value !== "object") return undefined;
  const record = value as Record<string, unknown>;
  for (const key of ["message", "error_description", "detail", "error"]) {
    const member = record[key];
    if (typeof member === "string" && member.trim() !== "") return member.trim();
    const inner = member && typeof member === "object" ? messageOfJson(member) : undefined;
    if (inner) return inner;
  }
  return undefined;
}

function parsedJson(text: string): unknown {
  if (!/^[{[]/.test(text)) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

// A service's own one-line message, when it is one a person can read: a
// JSON body's message, never a page of markup or a body without one.
function plainMessage(text: string): string | null {
  const trimmed = text.trim();
  const fromJson = messageOfJson(parsedJson(trimmed));
  if (fromJson) return fromJson.length > 200 ? null : fromJson.replace(/[.!?。！？]$/, "");
  if (
    trimmed === "" ||
    trimmed.includes("\n") ||
    /^[{[<]/.test(trimmed) ||
    /<\/?[a-z][a-z0-9]*(?:\s[^>]*)?>/i.test(trimmed)
  )
    return null;
  return trimmed.length > 200 ? null : trimmed.replace(/[.!?。！？]$/, "");
}

// The reason of a failure as it happens; `online` is the computer's state then.
export function reasonOfFailure(failure: FailureRecord, online: boolean): ServiceFailureReason {
  const stored = failure.reason;
  if (stored && isCode(stored.code)) return { code: stored.code, ...(stored.params ? { params: stored.params } : {}) };
  const message = failure.message.trim();
  const skipped = skipCauses[message];
  if (skipped) return { code: skipped };
  const status = statusOf(failure);
  if (status !== null) return reasonOfStatus(status);
  const code = failure.diagnostics?.code ?? (failure as { code?: unknown }).code;
  if (code === "configuration") return { code: "notSetUp" };
  if (code === "provider_response_invalid") return { code: "unreadable" };
  const everything = `${message}\n${failure.details ?? ""}`;
  const transport = transportCauses.find(([pattern]) => pattern.test(everything))?.[1];
  if (transport) return { code: !online && transport !== "badAddress" ? "offline" : transport };
  if (!online) return { code: "offline" };
  if (/\b(?:empty|no (?:translation|text|result|answer))\b/i.test(everything)) return { code: "emptyAnswer" };
  if (/unreadable|not readable|could not be read|invalid (?:json|response)/i.test(everything))
    return { code: "unreadable" };
  const said = plainMessage(message);
  return said ? { code: "failed", params: { message: said } } : { code: "failed" };
}

// The failure with its reason kept beside it, for the windows and the history.
export function withReason<T extends FailureRecord>(failure: T, online: boolean): T {
  return { ...failure, reason: reasonOfFailure(failure, online) };
}

export interface ServiceFailureWords {
  cause: string;
  next: string;
}

type Translate = (key: TextKey, params?: TranslateParams) => string;

// The reason in the reader's language: what happened and what to do next.
export function serviceFailureWords(reason: ServiceFailureReason, t: Translate): ServiceFailureWords {
  const params = reason.params ?? {};
  const causeKey =
    reason.code === "failed" && params.message ? "serviceFailure.failedSaying" : `serviceFailure.${reason.code}`;
  return {
    cause: t(causeKey as TextKey, params),
    next: t(`serviceFailure.${reason.code}.next` as TextKey, params),
  };
}

// One line: the cause, then the next step.
export function serviceFailureLine(failure: FailureRecord, t: Translate, online = true): string {
  const { cause, next } = serviceFailureWords(reasonOfFailure(failure, online), t);
  return `${cause}${textGap(cause)}${next}`;
}
