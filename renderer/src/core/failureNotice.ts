// A failure shown to a person: what did not happen, in their words. The
// cause goes to the log, and under the notice only in developer mode.
import { toast } from "sonner";
import type { TextKey } from "./i18n/en";
import { t } from "./i18n/textCatalogue";
import { log } from "./log";
import { readSetting } from "./settingsSchema";

export const causeOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export function showFailureNotice(summary: TextKey, error: unknown, logLine: string): void {
  log.degraded(logLine, error);
  noticeFailure(summary, error);
}

// The notice alone, for a caller that logs the failure in its own component's lines.
export function noticeFailure(summary: TextKey, error: unknown): void {
  toast.error(t(summary), { description: readSetting("app.developerMode") ? causeOf(error) : undefined });
}
