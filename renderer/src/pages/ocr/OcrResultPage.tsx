import { Crop, Pin, PinOff } from "lucide-react";
import { useEffect, useState } from "react";
import { hasShellBridge, invoke } from "../../core/bridge";
import type { CommandBus } from "../../core/bus/commandBus";
import { useT } from "../../core/i18n/textCatalogue";
import { log } from "../../core/log";
import { useDeveloperMode } from "../../core/settingsSchema";
import {
  bootstrapTargetWindowCommandBus,
  commandBus,
  reportTargetWindowBootstrapFailure,
} from "../../history/targetWindowBus";
import { LiveTranslationCard } from "../../shared/LiveTranslationCard";
import { attachLiveTranslation } from "../../shared/liveTranslation";
import {
  ocrCaptureFailedCommand,
  ocrRecognizedTextCommand,
  ocrScreenshotCaptureCommand,
} from "../../shared/ocrWindowHandOver";
import { WindowStatus } from "../../shared/WindowStatus";
import { useReadinessState } from "../../shared/windowContext";
import { Button } from "../../ui/Button";
import { Card } from "../../ui/Card";
import { useDroppedImages } from "./droppedImages";
import { acceptRecognizedText, ocrLeadKey, useOcrWindow } from "./ocrWindowState";
import { ocrWindowBusCommands } from "./ocrWindowBusCommands";
import { CaptureFailureCard } from "./CaptureFailureCard";
import { ScreenshotRecognition } from "./ScreenshotRecognition";
import { acceptCaptureFailure, acceptScreenshotCapture, useScreenshotCapture } from "./screenshotCapture";

let busStarted: Promise<CommandBus | undefined> | undefined;

// The OCR window is a target of the other windows' buses, named after its window.
export function startTargetBus(): Promise<CommandBus | undefined> {
  if (!hasShellBridge()) return Promise.resolve(undefined);
  busStarted ??= bootstrapTargetWindowCommandBus("ocr")
    .then(() => {
      commandBus().registerAll([
        { id: ocrRecognizedTextCommand, senders: ["translation", "main"], run: (args) => acceptRecognizedText(args) },
        { id: ocrScreenshotCaptureCommand, senders: ["main"], run: (args) => acceptScreenshotCapture(args) },
        { id: ocrCaptureFailedCommand, senders: ["main"], run: (args) => acceptCaptureFailure(args) },
        ...ocrWindowBusCommands(),
      ]);
      return attachLiveTranslation(commandBus());
    })
    .catch((error: unknown) => {
      reportTargetWindowBootstrapFailure(error);
      return undefined;
    });
  return busStarted;
}

// Its own runs are heard only here, not in the translation panel.
const ownRuns = ["ocr"] as const;

export default function OcrResultPage() {
  const t = useT();
  const { recognized, pinned, road } = useOcrWindow();
  const dropped = useDroppedImages();
  const screenshot = useScreenshotCapture((state) => state.capture);
  const captureFailure = useScreenshotCapture((state) => state.captureFailure);
  const developerMode = useDeveloperMode();
  const readiness = useReadinessState();
  const [bus, setBus] = useState<CommandBus | undefined>();
  useEffect(() => {
    let live = true;
    void startTargetBus().then((started) => live && setBus(started));
    if (hasShellBridge()) {
      // A result window goes away when the user turns elsewhere, unless pinned.
      void invoke("setOcrAutoHide", { enabled: true }).catch((error: unknown) =>
        log.degraded("[ocr-window] auto-hide could not be turned on", error),
      );
      void invoke<boolean>("getOcrPinned")
        .then((value) => live && useOcrWindow.setState({ pinned: value === true }))
        .catch((error: unknown) => log.degraded("[ocr-window] pin could not be read", error));
    }
    return () => {
      live = false;
    };
  }, []);
  const togglePin = async () => {
    const next = !pinned;
    try {
      await invoke("setOcrPinned", { pinned: next });
      useOcrWindow.setState({ pinned: next });
    } catch (error) {
      log.degraded("[ocr-window] pin change failed", error);
    }
  };
  // The screenshot overlay, as the shortcut opens it; its result comes back here.
  const [startFailed, setStartFailed] = useState(false);
  const newScreenshot = () => {
    if (!bus) return;
    setStartFailed(false);
    void bus.execute("ocr.startPanelCapture", {}, { target: "main" }).catch((error: unknown) => {
      log.degraded("[ocr-window] the screenshot could not be started", error);
      setStartFailed(true);
    });
  };
  // The images shown here, read one after another by the main window.
  const readImages = () => {
    if (!bus || dropped.images.length === 0) return;
    void bus
      .execute("ocr.queueCaptures", { images: dropped.images.map((image) => image.handle) }, { target: "main" })
      .catch((error: unknown) => log.degraded("[ocr-window] the images could not be queued", error));
  };
  const [appendMode, setAppendMode] = useState(false);
  const changeAppendMode = (enabled: boolean) => {
    if (!bus) return;
    void bus
      .execute("ocr.setAppendMode", { enabled }, { target: "main" })
      .then(() => setAppendMode(enabled))
      .catch((error: unknown) => log.degraded("[ocr-window] the append mode could not be changed", error));
  };
  const PinIcon = pinned ? PinOff : Pin;
  return (
    <div className="box-border h-full overflow-auto bg-page px-7 py-6" data-page="ocr" data-readiness={readiness}>
      <div className="mb-5 flex items-start justify-between gap-4">
        <div>
          <h1 className="m-0 mb-1 text-xl font-semibold">{t("ocr.title")}</h1>
          <p className="m-0 text-muted" data-field="ocr-lead" data-road={road ?? "none"}>
            {t(ocrLeadKey(road))}
          </p>
        </div>
        <div className="flex shrink-0 gap-2">
          <Button variant="secondary" data-action="ocr-new-screenshot" disabled={!bus} onClick={newScreenshot}>
            <Crop className="size-4" aria-hidden="true" />
            {t("ocr.screenshot.new")}
          </Button>
          <Button
            variant={pinned ? "primary" : "secondary"}
            data-action="pin"
            aria-pressed={pinned}
            title={t("ocr.pinHint")}
            onClick={() => void togglePin()}
          >
            <PinIcon className="size-4" aria-hidden="true" />
            {pinned ? t("ocr.unpin") : t("ocr.pin")}
          </Button>
        </div>
      </div>
      {startFailed && (
        <p className="m-0 mb-3 text-bad" role="alert" data-field="ocr-new-screenshot-failed">
          {t("ocr.screenshot.newFailed")}
        </p>
      )}
      <div className="grid max-w-[880px] grid-cols-[repeat(auto-fill,minmax(280px,1fr))] gap-4">
        {recognized === null && (
          <p className="col-span-full m-0 text-muted" data-field="ocr-empty">
            {t("ocr.empty")}
          </p>
        )}
        {!screenshot && captureFailure && <CaptureFailureCard failure={captureFailure} bus={bus} />}
        {screenshot && (
          <Card
            label={t(screenshot.imported ? "ocr.image.title" : "ocr.screenshot.title")}
            title={t(screenshot.imported ? "ocr.image.title" : "ocr.screenshot.title")}
          >
            {screenshot.url && (
              <img
                src={screenshot.url}
                alt={t("ocr.screenshot.image")}
                data-field="ocr-screenshot-image"
                data-width={screenshot.width}
                data-height={screenshot.height}
                className="block max-h-64 w-full rounded-md border border-line object-contain"
              />
            )}
            <ScreenshotRecognition capture={screenshot} bus={bus} />
            {!recognized?.text.trim() &&
              screenshot.qrCodes.length === 0 &&
              !screenshot.failure &&
              !screenshot.recognizing && (
                <p className="m-0 mt-2 text-muted" data-field="ocr-screenshot-empty">
                  {t("ocr.screenshot.noText")}
                </p>
              )}
            {screenshot.qrCodes.length > 0 && (
              <div className="mt-3">
                <h2 className="m-0 mb-1 text-sm font-semibold">{t("ocr.screenshot.qrCodes")}</h2>
                <ul className="m-0 list-none p-0" data-field="ocr-qr-codes">
                  {screenshot.qrCodes.map((code) => (
                    <li key={code} className="break-all">
                      {code}
                    </li>
                  ))}
                </ul>
              </div>
            )}
          </Card>
        )}
        <LiveTranslationCard
          bus={() => bus}
          seed={recognized ?? undefined}
          eventTargets={ownRuns}
          copySource
          skipShowTranslationWindow
          onTextChange={(typed) => useOcrWindow.setState({ typed })}
        />
        <Card
          label={t("ocr.dropped.title")}
          title={t("ocr.dropped.title")}
          className="col-span-full"
          aside={
            <div className="flex flex-wrap gap-2">
              <Button variant="secondary" data-action="ocr-paste-images" onClick={dropped.paste}>
                {t("ocr.dropped.paste")}
              </Button>
              <Button variant="secondary" data-action="ocr-open-images" onClick={dropped.pick}>
                {t("ocr.dropped.open")}
              </Button>
              <Button data-action="ocr-read-images" disabled={!bus || dropped.images.length === 0} onClick={readImages}>
                {t("ocr.dropped.read")}
              </Button>
            </div>
          }
        >
          <label className="mb-2 flex items-center gap-2 text-[13px]">
            <input
              type="checkbox"
              name="ocrAppendMode"
              checked={appendMode}
              disabled={!bus}
              onChange={(event) => changeAppendMode(event.target.checked)}
            />
            {t("ocr.appendMode")}
          </label>
          {dropped.images.length === 0 && <p className="m-0 text-muted">{t("ocr.dropped.hint")}</p>}
          {dropped.rejectedCount > 0 && (
            <p className="m-0 mb-2 text-muted" data-field="ocr-dropped-rejected">
              {t(dropped.rejectedCount === 1 ? "ocr.dropped.rejectedOne" : "ocr.dropped.rejected", {
                count: dropped.rejectedCount,
              })}
            </p>
          )}
          {dropped.images.length > 0 && (
            <ul className="m-0 flex list-none flex-wrap gap-2 p-0" data-field="ocr-dropped-images">
              {dropped.images.map((image, index) => (
                <li
                  key={image.handle.leaseId}
                  data-asset-id={image.handle.assetId}
                  data-lease-id={image.handle.leaseId}
                  className="flex h-20 w-20 items-center justify-center overflow-hidden rounded-md border border-line bg-page"
                >
                  {image.url && (
                    <img
                      src={image.url}
                      alt={t("ocr.dropped.image", { index: index + 1 })}
                      className="h-full w-full object-contain"
                    />
                  )}
                </li>
              ))}
            </ul>
          )}
        </Card>
        {developerMode && <WindowStatus />}
      </div>
    </div>
  );
}
