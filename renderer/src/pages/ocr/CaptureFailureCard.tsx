// A screenshot the system did not let be taken: what happened, what to do,
// and, when the system refused screen capture, the way out: its settings
// and one more try (run by the main window, which may open the settings).
import { useState } from "react";
import type { CommandBus } from "../../core/bus/commandBus";
import { useT } from "../../core/i18n/textCatalogue";
import { log } from "../../core/log";
import { useDeveloperMode } from "../../core/settingsSchema";
import { Button } from "../../ui/Button";
import { Card } from "../../ui/Card";
import { ocrDisabledReason } from "../../shared/ocrWindowHandOver";
import type { CaptureFailure } from "./screenshotCapture";

export function CaptureFailureCard({ failure, bus }: { failure: CaptureFailure; bus: CommandBus | undefined }) {
  const t = useT();
  const developerMode = useDeveloperMode();
  const [settingsFailed, setSettingsFailed] = useState(false);
  const refused = failure.reason === "not_granted";
  const disabled = failure.reason === ocrDisabledReason;
  const [message, action] = refused
    ? (["ocr.captureFailure.notGranted", "ocr.captureFailure.notGrantedAction"] as const)
    : disabled
      ? (["ocr.error.disabled", "ocr.error.disabledAction"] as const)
      : (["ocr.screenshot.captureFailed", "ocr.screenshot.captureFailedAction"] as const);
  const recover = (action: "open_settings" | "retry") => {
    if (!bus) return;
    setSettingsFailed(false);
    void bus.execute("permission.resolveOcr", { action }, { target: "main" }).catch((error: unknown) => {
      log.degraded("[ocr-window] the screen-capture recovery failed", { action, error: String(error) });
      if (action === "open_settings") setSettingsFailed(true);
    });
  };
  return (
    <Card label={t("ocr.captureFailed.title")} title={t("ocr.captureFailed.title")}>
      {/* A light box in either theme: its words keep their own dark shades, as
          the theme's muted ink is light in the dark theme. */}
      <div
        className="rounded-md border border-red-200 bg-red-50 px-3 py-2"
        data-field="ocr-capture-failed"
        data-reason={failure.reason ?? ""}
      >
        <p className="m-0 text-red-700">{t(message)}</p>
        <p className="m-0 text-slate-600">{t(action)}</p>
        {failure.recovery && (
          <div className="mt-2 flex flex-wrap gap-2">
            <Button
              variant="secondary"
              data-action="ocr-capture-open-settings"
              disabled={!bus}
              onClick={() => recover("open_settings")}
            >
              {t("ocr.captureFailure.openSettings")}
            </Button>
            <Button data-action="ocr-capture-retry" disabled={!bus} onClick={() => recover("retry")}>
              {t("ocr.captureFailure.retry")}
            </Button>
          </div>
        )}
        {settingsFailed && (
          <p className="m-0 mt-1 text-red-700" role="alert" data-field="ocr-capture-settings-failed">
            {t("ocr.captureFailure.settingsFailed")}
          </p>
        )}
        {developerMode && failure.detail !== "" && (
          <p className="m-0 mt-1 break-all text-xs text-muted" data-field="ocr-capture-failed-detail">
            {failure.detail}
          </p>
        )}
      </div>
    </Card>
  );
}
