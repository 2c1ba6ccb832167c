import { Search } from "lucide-react";
import { useDeferredValue, useEffect, useState } from "react";
import { toast } from "sonner";
import { executeBusCommand } from "../../core/bus/windowBus";
import { getDb, isDbInitialized } from "../../core/db";
import { showFailureNotice } from "../../core/failureNotice";
import { useTimeAgo } from "../../core/i18n/displayFormats";
import { useT, useUiLanguage } from "../../core/i18n/textCatalogue";
import {
  countOcrCaptures,
  getOcrCaptureDateSummary,
  listOcrCaptures,
  localDayBounds,
  type OcrCaptureListItem,
} from "../../history/ocrCaptureHistory";
import { useHistoryViews } from "../../history/historyStore";
import { mainArtifactContext } from "../../history/mainHistory";
import { deleteOcrCaptureHistory } from "../../history/ocrWorkflowRetention";
import { Button } from "../../ui/Button";
import { Card } from "../../ui/Card";
import { inputClass } from "../../ui/Field";
import { RowDeleteButton } from "../../ui/FilteredList";
import { CaptureThumbnail } from "./CaptureThumbnail";

export const ocrCaptureListSize = 20;

// The recognised lines on one row.
const oneLine = (text: string | null) => (text ?? "").replace(/\s+/g, " ").trim();

// The screen captures read by OCR (screenshots, looked-up words and read
// images), newest first, 20 at a time, found by their text and filtered by
// date, each with its picture and text, refreshed with every change of the
// history; one opens in the OCR window, or is deleted with its picture.
export function OcrCaptureList() {
  const t = useT();
  const timeAgo = useTimeAgo();
  const language = useUiLanguage();
  const revision = useHistoryViews((state) => state.revision);
  const [search, setSearch] = useState("");
  const deferredSearch = useDeferredValue(search);
  const [date, setDate] = useState("");
  const [limit, setLimit] = useState(ocrCaptureListSize);
  const [captures, setCaptures] = useState<{
    total: number;
    items: OcrCaptureListItem[];
    dates: { date: string; count: number }[];
  } | null>(null);
  // biome-ignore lint/correctness/useExhaustiveDependencies: a new history revision reloads the list
  useEffect(() => {
    if (!isDbInitialized()) return;
    let live = true;
    const context = { db: getDb() };
    const searched = { search: deferredSearch };
    const filters = { ...searched, ...(localDayBounds(date) ?? {}) };
    void Promise.all([
      listOcrCaptures(context, { ...filters, limit }),
      countOcrCaptures(context, filters),
      // The dates to pick from follow the search, not the date picked.
      getOcrCaptureDateSummary(context, searched),
    ]).then(
      ([items, total, dates]) => live && setCaptures({ total, items, dates }),
      (error: unknown) => showFailureNotice("history.ocr.loadFailed", error, "[history] OCR capture list load failed"),
    );
    return () => {
      live = false;
    };
  }, [revision, deferredSearch, date, limit]);
  const filtered = deferredSearch.trim() !== "" || date !== "";
  // A date picked stays a choice while its captures are searched away.
  const dates =
    captures && date !== "" && !captures.dates.some((entry) => entry.date === date)
      ? [{ date, count: 0 }, ...captures.dates]
      : (captures?.dates ?? []);
  const open = (captureId: string) =>
    void executeBusCommand("ocr.restoreCapture", { captureId }).catch((error: unknown) =>
      showFailureNotice("history.ocr.openFailed", error, "[history] OCR capture open failed"),
    );
  const remove = async (captureId: string) => {
    try {
      await deleteOcrCaptureHistory(mainArtifactContext(), captureId);
      useHistoryViews.getState().changed("deleted");
      toast.success(t("history.deleted"));
    } catch (error) {
      showFailureNotice("history.deleteFailed", error, "[history] OCR capture delete failed");
    }
  };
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
      {captures !== null && (captures.total > 0 || filtered) && (
        <div className="mb-3 flex flex-wrap items-center gap-2">
          <div className="relative min-w-[200px] flex-1">
            <Search
              className="pointer-events-none absolute top-1/2 left-2 size-4 -translate-y-1/2 text-muted"
              aria-hidden="true"
            />
            <input
              name="ocrHistorySearch"
              type="search"
              className={`${inputClass} w-full pl-8`}
              placeholder={t("history.ocr.search")}
              aria-label={t("history.ocr.search")}
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
          </div>
          <select
            name="ocrHistoryDate"
            className={inputClass}
            aria-label={t("history.ocr.filterDate")}
            value={date}
            onChange={(event) => setDate(event.target.value)}
          >
            <option value="">{t("history.ocr.allDates")}</option>
            {dates.map((entry) => (
              <option key={entry.date} value={entry.date}>
                {t("history.ocr.dateOption", {
                  date: new Intl.DateTimeFormat(language, { dateStyle: "medium" }).format(
                    new Date(`${entry.date}T00:00:00`),
                  ),
                  count: entry.count,
                })}
              </option>
            ))}
          </select>
        </div>
      )}
      {captures !== null && captures.items.length === 0 && (
        <p className="m-0 text-muted" data-field="ocr-history-empty">
          {t(filtered ? "history.ocr.empty" : "history.ocr.none")}
        </p>
      )}
      {captures && captures.items.length > 0 && (
        <ul className="m-0 flex list-none flex-col gap-2.5 p-0" data-field="ocr-history">
          {captures.items.map((capture) => (
            <li
              key={capture.id}
              className="flex min-w-0 items-center gap-3 border-b border-line pb-2.5 last:border-b-0 last:pb-0"
              data-ocr-capture={capture.id}
            >
              <CaptureThumbnail imagePath={capture.imagePath} />
              <div className="min-w-0 flex-1">
                <div className="truncate" data-field="ocr-capture-text">
                  {oneLine(capture.previewText) || t("history.ocr.noText")}
                </div>
                <div className="mt-0.5 truncate text-xs text-muted">
                  {capture.imageWidth ?? "?"} × {capture.imageHeight ?? "?"} ·{" "}
                  {timeAgo(new Date(capture.capturedAt * 1000))}
                </div>
              </div>
              <Button
                variant="quiet"
                className="px-2 py-1"
                data-action="ocr-capture-open"
                onClick={() => open(capture.id)}
              >
                {t("history.ocr.open")}
              </Button>
              <RowDeleteButton
                label={t("history.delete")}
                action="ocr-capture-delete"
                onDelete={() => void remove(capture.id)}
              />
            </li>
          ))}
        </ul>
      )}
      {captures && captures.items.length < captures.total && (
        <div className="mt-3 flex justify-center">
          <Button
            variant="secondary"
            data-action="ocr-history-more"
            onClick={() => setLimit((shown) => shown + ocrCaptureListSize)}
          >
            {t("history.loadMore")}
          </Button>
        </div>
      )}
    </Card>
  );
}
