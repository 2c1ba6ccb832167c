// An error nothing caught: it is reported, and once the page has drawn the
// person sees one notice that something went wrong (a later failure replaces
// that notice rather than stacking another). Before the first mount the
// start-up failure surface owns such errors.
import { toast } from "sonner";
import { type ErrorContext, reportError } from "../core/errors";
import { t } from "../core/i18n/textCatalogue";
import { readSetting } from "../core/settingsSchema";

export const runtimeFailureCode = "APP_RUNTIME_FAILURE";
export const runtimeFailureNoticeId = "global-fallback";

export interface RuntimeFailureNotice {
  readonly message: string;
  readonly details: string;
  readonly code: string;
  readonly id: string;
}

export interface RuntimeFailureHost {
  report(error: unknown, context: ErrorContext): void;
  notify(notice: RuntimeFailureNotice): void;
}

export const defaultRuntimeFailureHost: RuntimeFailureHost = {
  report: (error, context) => void reportError(error, context),
  notify: (notice) =>
    void toast.error(notice.message, {
      id: notice.id,
      // The code is for developers; a person reads what to do.
      description: readSetting("app.developerMode") ? `${notice.details} (${notice.code})` : notice.details,
    }),
};

export function installRuntimeFailureNotice(
  target: Window = window,
  host: RuntimeFailureHost = defaultRuntimeFailureHost,
): void {
  const handle = (reason: "uncaught_error" | "unhandled_rejection", stage: string, error: unknown) => {
    host.report(error, {
      event: "[app.renderer.failed]",
      operation: "renderer-runtime",
      owner: "global-error-handler",
      reason,
      stage,
    });
    if (target.__preMount === true) return;
    host.notify({
      message: t("runtimeFailure.global.message"),
      details: t("runtimeFailure.global.action"),
      code: runtimeFailureCode,
      id: runtimeFailureNoticeId,
    });
  };
  target.addEventListener("error", (event: ErrorEvent) =>
    handle("uncaught_error", "uncaught", event.error ?? event.message),
  );
  target.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) =>
    handle("unhandled_rejection", "unhandled-rejection", event.reason),
  );
}
