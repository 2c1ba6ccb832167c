// What the Translate section shows of a failure: the cause and the next step
// from the failure catalogue, in the reader's language, and, for a developer
// only, everything else (a provider's own answer, the transport's wording)
// behind "Details": those words are not the reader's language.
import { hasText, t, tKey } from "../../core/i18n/textCatalogue";
import { reasonOfFailure, serviceFailureWords } from "../../core/serviceFailures";
import type { SourceFailure } from "../../translation/types";

export interface ShownFailure {
  summary: string;
  next: string;
  details: string;
}

function uniqueLines(text: string): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const line of text.split("\n")) {
    const trimmed = line.trim();
    if (trimmed === "" || seen.has(trimmed)) continue;
    seen.add(trimmed);
    out.push(line.trimEnd());
  }
  return out;
}

export function shownFailure(failure: SourceFailure, developerMode: boolean, online = true): ShownFailure {
  const message = failure.message.trim();
  const reason = reasonOfFailure(failure, online);
  // A message that is a key of the catalogue is the program's own words.
  const own = reason.code === "failed" && hasText(message);
  const words = own ? { cause: tKey(message), next: "" } : serviceFailureWords(reason, t);
  const moved = own || hasText(message) ? [] : [message];
  const details = uniqueLines([...moved, failure.details ?? ""].join("\n")).filter(
    (line) => line.trim() !== words.cause && !words.cause.includes(line.trim()),
  );
  return { summary: words.cause, next: words.next, details: developerMode ? details.join("\n") : "" };
}
