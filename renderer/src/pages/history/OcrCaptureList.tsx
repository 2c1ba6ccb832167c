import { useEffect, useState } from "react";
import { getDb, isDbInitialized } from "../../core/db";
import { showFailureNotice } from "../../core/failureNotice";
import { useTimeAgo } from "../../core/i18n/displayFormats";
import { useT } from "../../core/i18n/textCatalogue";
import { countOcrCaptures, listOcrCaptures, type OcrCaptureListItem } from "../../history/ocrCaptureHistory";
import { useHistoryViews } from "../../history/historyStore";
import { Card } from "../../ui/Card";

export const ocrCaptureListSize = 20;

// The recognised lines on one row.
const oneLine = (text: string | null) => (text ?? "").replace(/\s+/g, " ").trim();

// The newest screen captures read by OCR (screenshots and looked-up words),
// each with its text, refreshed with every change of the history.
export function OcrCaptureList() {
  const t = useT();
  const timeAgo = useTimeAgo();
  const revision = useHistoryViews((state) => state.revision);
  const [captures, setCaptures] = useState<{ total: number; items: OcrCaptureListItem[] } | null>(null);
  // biome-ignore lint/correctness/useExhaustiveDependencies: a new history revision reloads the list
  useEffect(() => {
    if (!isDbInitialized()) return;
    let live = true;
    const context = { db: getDb() };
    void Promise.all([listOcrCaptures(context, { limit: ocrCaptureListSize }), countOcrCaptures(context)]).then(
      ([items, total]) => live && setCaptures({ total, items }),
      (error: unknown) => showFailureNotice("history.ocr.loadFailed", error, "[history] OCR capture list load failed"),
    );
    return () => {
      live = false;
    };
  }, [revision]);
  return (
    <Card
      label={t("history.ocr.title")}
      title={t("history.ocr.title")}
      aside={
        captures && captures.total > 0 ? (
          <span className="text-xs text-muted" data-field="ocr-history-count">
            {t(captures.total === 1 ? "history.ocr.countOne" : "history.ocr.count", { count: captures.total })}
          </span>
        ) : undefined
      }
      className="mt-5 min-w-0"
    >
      {captures !== null && captures.items.length === 0 && <p className="m-0 text-muted">{t("history.ocr.none")}</p>}
      {captures && captures.items.length > 0 && (
        <ul className="m-0 flex list-none flex-col gap-2.5 p-0" data-field="ocr-history">
          {captures.items.map((capture) => (
            <li
              key={capture.id}
              className="min-w-0 border-b border-line pb-2.5 last:border-b-0 last:pb-0"
              data-ocr-capture={capture.id}
            >
              <div className="truncate" data-field="ocr-capture-text">
                {oneLine(capture.previewText) || t("history.ocr.noText")}
              </div>
              <div className="mt-0.5 truncate text-xs text-muted">
                {capture.imageWidth ?? "?"} × {capture.imageHeight ?? "?"} ·{" "}
                {timeAgo(new Date(capture.capturedAt * 1000))}
              </div>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}
