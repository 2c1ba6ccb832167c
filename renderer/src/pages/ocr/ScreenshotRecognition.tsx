// Under the screenshot: the recognition language it was read in, "Recognize
// again", and why nothing was read when the recognition failed.
import { invoke } from "../../core/bridge";
import type { CommandBus } from "../../core/bus/commandBus";
import { type DocumentationLinkId, documentationLinks } from "../../shared/documentationLinks";
import { useT } from "../../core/i18n/textCatalogue";
import { log } from "../../core/log";
import { importManagedImage, releaseManagedImage } from "../../core/managedImages";
import { useDeveloperMode } from "../../core/settingsSchema";
import { settingsStore } from "../../core/stores";
import { nativeOcrServiceId, ocrDefaultSetKey, ocrDefaultSetOf } from "../../shared/ocrServiceResolution";
import { recognitionNotice } from "../../shared/recognitionFailure";
import { Button } from "../../ui/Button";
import { Field, inputClass } from "../../ui/Field";
import { reRecognizeCapture, type ScreenshotCapture } from "./screenshotCapture";

// The system's page in the person's browser; a failure to open it only logs.
function openDocumentation(id: DocumentationLinkId): void {
  void invoke("openExternalUrl", { url: documentationLinks[id] }).catch((error: unknown) =>
    log.degraded("[ocr-window] the documentation page did not open", { id, error: String(error) }),
  );
}

// A recognition reads a whole picture; the main window may take a while.
const reRecognizeTimeoutMs = 60_000;

export function ScreenshotRecognition({ capture, bus }: { capture: ScreenshotCapture; bus: CommandBus | undefined }) {
  const t = useT();
  const developerMode = useDeveloperMode();
  const notice = capture.failure ? recognitionNotice(capture.failure) : null;
  const canRecognize = capture.bytes !== null && capture.serviceId !== null && bus !== undefined;
  const recognize = (lang: string, otherService?: string) => {
    if (!bus) return;
    void reRecognizeCapture(
      lang,
      {
        importImage: importManagedImage,
        release: releaseManagedImage,
        send: (args) => bus.execute("ocr.reRecognize", args, { target: "main", timeoutMs: reRecognizeTimeoutMs }),
        unavailable: (reason) => log.unavailable("[ocr.re-recognize.unavailable]", { reason }),
      },
      otherService,
    );
  };
  // The service picked here reads this picture now and the next captures.
  const chooseService = (serviceId: string) => {
    void settingsStore
      .set(ocrDefaultSetKey, ocrDefaultSetOf(serviceId))
      .catch((error: unknown) => log.degraded("[ocr-window] the OCR service could not be kept", error));
    recognize("auto", serviceId);
  };
  return (
    <div className="mt-3 flex flex-col gap-2">
      {capture.modes.length > 0 && (
        <div className="flex flex-wrap items-end gap-2">
          {capture.services.length > 1 && (
            <Field label={t("ocr.recognize.service")}>
              <select
                className={inputClass}
                data-field="ocr-recognition-service"
                value={capture.serviceId ?? ""}
                disabled={!canRecognize || capture.recognizing}
                onChange={(event) => chooseService(event.target.value)}
              >
                {capture.services.map((service) => (
                  <option key={service.id} value={service.id}>
                    {service.id === nativeOcrServiceId ? t("ocr.recognize.systemService") : service.name}
                  </option>
                ))}
              </select>
            </Field>
          )}
          <Field label={t("ocr.recognize.language")}>
            <select
              className={inputClass}
              data-field="ocr-recognition-language"
              value={capture.lang}
              disabled={!canRecognize || capture.recognizing}
              onChange={(event) => recognize(event.target.value)}
            >
              {capture.modes.map((mode) => (
                <option key={mode.value} value={mode.value}>
                  {mode.value === "auto" ? t("ocr.recognize.auto") : mode.label}
                </option>
              ))}
            </select>
          </Field>
          <Button
            variant="secondary"
            data-action="ocr-recognize-again"
            disabled={!canRecognize || capture.recognizing}
            onClick={() => recognize(capture.lang)}
          >
            {capture.recognizing ? t("ocr.recognize.running") : t("ocr.recognize.again")}
          </Button>
        </div>
      )}
      {capture.autoCopy?.status === "copied" && (
        <p className="m-0 text-[13px] text-muted" role="status" data-field="ocr-auto-copied">
          {t(capture.autoCopy.count === 1 ? "ocr.autoCopiedOne" : "ocr.autoCopied", { count: capture.autoCopy.count })}
        </p>
      )}
      {capture.autoCopy?.status === "failed" && (
        <p className="m-0 text-[13px] text-bad" role="alert" data-field="ocr-auto-copy-failed">
          {t("ocr.autoCopyFailed")}
        </p>
      )}
      {notice && (
        // A light box in either theme: its words and its link keep their own dark shades.
        <div className="rounded-md border border-red-200 bg-red-50 px-3 py-2" data-field="ocr-recognize-failed">
          <p className="m-0 text-red-700">{notice.asGiven ? notice.asGiven.message : t(notice.key, notice.params)}</p>
          {notice.asGiven && notice.asGiven.details.length > 0 && (
            <ul className="m-0 list-none p-0 text-[13px] text-slate-600" data-field="ocr-recognize-failed-given">
              {notice.asGiven.details.map((line) => (
                <li key={line} className="break-all">
                  {line}
                </li>
              ))}
            </ul>
          )}
          <p className="m-0 text-slate-600">{t("ocr.error.recognizeAction")}</p>
          {notice.help && (
            <button
              type="button"
              className="m-0 cursor-pointer border-0 bg-transparent p-0 text-left text-[13px] text-blue-700 underline"
              data-action="ocr-language-support"
              onClick={() => openDocumentation(notice.help!)}
            >
              {t("ocr.error.langPackHelp")}
            </button>
          )}
          {developerMode && !notice.asGiven && notice.details.length > 0 && (
            <ul className="m-0 mt-1 list-none p-0 text-xs text-muted" data-field="ocr-recognize-failed-details">
              {notice.details.map((line) => (
                <li key={line} className="break-all">
                  {line}
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}
