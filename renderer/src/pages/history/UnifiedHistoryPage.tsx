import { Dialog } from "radix-ui";
import { noticeFailure, showFailureNotice } from "../../core/failureNotice";
import { historyLog } from "../../history/historyLog";
import { BookmarkPlus, Check, PanelRightOpen, Trash2 } from "lucide-react";
import { useDeferredValue, useEffect, useState } from "react";
import { toast } from "sonner";
import { executeBusCommand } from "../../core/bus/windowBus";
import { getDb, isDbInitialized } from "../../core/db";
import { languageName, useTimeAgo } from "../../core/i18n/displayFormats";
import { t as translateText, tKey, useT } from "../../core/i18n/textCatalogue";
import { serviceFailureLine, type FailureRecord } from "../../core/serviceFailures";
import { getHistoryPageView, type CardEntry } from "../../history/historyQueries";
import { useHistoryViews } from "../../history/historyStore";
import { cardOutcome, serviceFailureMessage, serviceResultText } from "../../history/cardOutcome";
import { getEntryByText, upsertEntry } from "../../history/libraryEntries";
import { deleteHistoryCard, libraryContext, missingProviderLabel } from "../../history/mainHistory";
import { Button } from "../../ui/Button";
import { OcrCaptureList } from "./OcrCaptureList";
import { PageHeading } from "../../ui/Card";
import { FilteredList, ItemDialog, ListRow, RowDeleteButton } from "../../ui/FilteredList";

export const historyPageSize = 50;

const serviceText = serviceResultText;
// Read in the current language from the failure's stored reason.
const failureText = (service: CardEntry["services"][number]) => {
  const failure = service.failure as FailureRecord | null;
  return failure && typeof failure.message === "string"
    ? serviceFailureLine(failure, translateText)
    : tKey(serviceFailureMessage(service));
};

// The row's one line of result: the translation when any service gave one.
export function CardOutcomeLine(props: { card: CardEntry }) {
  const t = useT();
  const outcome = cardOutcome(props.card);
  if (outcome.kind === "empty") return null;
  if (outcome.kind === "failed") return <>{`${t("history.failed")}: ${failureText(outcome.service)}`}</>;
  return (
    <>
      {outcome.text}
      {outcome.failedCount > 0 && (
        <span
          className="text-wait"
          data-field="history-failed-count"
        >{` · ${t("history.servicesFailed", { count: outcome.failedCount })}`}</span>
      )}
    </>
  );
}

function HistoryRow(props: { card: CardEntry; onOpen: () => void; onDelete: () => void }) {
  const t = useT();
  const timeAgo = useTimeAgo();
  const { card } = props;
  return (
    <ListRow
      rowAttribute={{ "data-history-card": card.id }}
      openAction="open-history"
      onOpen={props.onOpen}
      actions={<RowDeleteButton label={t("history.delete")} action="delete-history" onDelete={props.onDelete} />}
    >
      <div className="truncate font-medium" data-field="history-source">
        {card.sourceText}
      </div>
      <div className="truncate text-muted" data-field="history-result">
        <CardOutcomeLine card={card} />
      </div>
      <div className="mt-0.5 text-xs text-muted" data-field="history-languages">
        {languageName(t, card.sourceLang)} → {languageName(t, card.targetLang)} ·{" "}
        {card.services.map((s) => s.capabilityDisplayLabel).join(", ")} ·{" "}
        {timeAgo(new Date(card.lastActivityAt * 1000))}
      </div>
    </ListRow>
  );
}

function HistoryDetail(props: { card: CardEntry | null; onClose: () => void; onDelete: (card: CardEntry) => void }) {
  const t = useT();
  const [starred, setStarred] = useState(false);
  const card = props.card;
  useEffect(() => {
    setStarred(false);
    if (!card || !isDbInitialized()) return;
    void getEntryByText(libraryContext(), card.sourceText, card.sourceLang, card.targetLang).then(
      (entry) => setStarred(entry !== null),
      () => {},
    );
  }, [card]);
  const addToLibrary = async () => {
    if (!card) return;
    try {
      await upsertEntry(libraryContext(), {
        text: card.sourceText,
        sourceLang: card.sourceLang,
        targetLang: card.targetLang,
        mode: card.mode,
        addedBy: "manual",
        sourceId: card.sourceId,
        snapshot: card.services
          .filter((s) => s.status !== "error" && s.capabilityInstanceRefKey)
          .map((s) => ({
            providerRefKey: s.providerRefKey,
            providerSource: s.providerSource,
            capabilityInstanceRefKey: s.capabilityInstanceRefKey!,
            capabilityOwnerType: (s.capabilityOwnerType ?? "service") as "service",
            capabilityOwnerId: s.capabilityOwnerId ?? "",
            capabilityInstanceId: s.capabilityInstanceId ?? "",
            capabilityKind: s.capabilityKind ?? "translation",
            capabilityOwnerDisplayName: s.capabilityOwnerDisplayName,
            capabilityDisplayName: s.capabilityDisplayName ?? s.capabilityDisplayLabel,
            capabilityQualifiedDisplayName: s.capabilityQualifiedDisplayName ?? s.capabilityDisplayLabel,
            capabilityDisplayState: s.capabilityDisplayState ?? "ready",
            results: s.resultItems ?? [{ type: "text", text: serviceText(s) }],
          })),
      });
      setStarred(true);
      toast.success(t("history.addedToLibrary"));
    } catch (error) {
      showFailureNotice("history.addToLibraryFailed", error, "[history] add to library failed");
    }
  };
  // The panel shows the card's stored results; the main window opens it and waits for it.
  const showInPanel = async () => {
    if (!card) return;
    try {
      await executeBusCommand("history.restoreCard", { cardId: card.id });
    } catch (error) {
      showFailureNotice("history.showInPanelFailed", error, "[history] restore into the translation panel failed");
    }
  };
  return (
    <ItemDialog
      open={card !== null}
      onClose={props.onClose}
      contentAttribute={{ "data-history-detail": "" }}
      widthClass="w-[560px]"
      closeLabel={t("history.close")}
      title={<Dialog.Title className="m-0 text-base font-semibold break-words">{card?.sourceText}</Dialog.Title>}
    >
      {card && (
        <>
          <Dialog.Description className="m-0 text-xs text-muted">
            {languageName(t, card.sourceLang)} → {languageName(t, card.targetLang)}
          </Dialog.Description>
          {card.services.map((service) => (
            <div key={service.translationId} className="rounded-md border border-line bg-page p-2.5">
              <div className="mb-1 text-xs font-semibold text-muted">{service.capabilityDisplayLabel}</div>
              <div
                className={`whitespace-pre-wrap ${service.status === "error" ? "text-bad" : ""}`}
                data-field="history-detail-result"
              >
                {service.status === "error" ? failureText(service) : serviceText(service)}
              </div>
            </div>
          ))}
          <div className="flex gap-2">
            <Button
              variant="secondary"
              data-action="add-to-library"
              disabled={starred}
              onClick={() => void addToLibrary()}
            >
              {starred ? (
                <Check className="size-4" aria-hidden="true" />
              ) : (
                <BookmarkPlus className="size-4" aria-hidden="true" />
              )}
              {starred ? t("history.inLibrary") : t("history.addToLibrary")}
            </Button>
            <Button variant="secondary" data-action="show-in-panel" onClick={() => void showInPanel()}>
              <PanelRightOpen className="size-4" aria-hidden="true" />
              {t("history.showInPanel")}
            </Button>
            <Button
              variant="danger"
              className="ml-auto"
              data-action="delete-history-detail"
              onClick={() => props.onDelete(card)}
            >
              <Trash2 className="size-4" aria-hidden="true" />
              {t("history.delete")}
            </Button>
          </div>
        </>
      )}
    </ItemDialog>
  );
}

// The translation history: newest first, searchable, filtered by service and
// source and target language; a card opens its results, can be deleted or kept in the library.
export function UnifiedHistoryPage() {
  const t = useT();
  const revision = useHistoryViews((state) => state.revision);
  const [search, setSearch] = useState("");
  const deferredSearch = useDeferredValue(search);
  const [service, setService] = useState("");
  const [targetLang, setTargetLang] = useState("");
  const [sourceLang, setSourceLang] = useState("");
  const [limit, setLimit] = useState(historyPageSize);
  const [page, setPage] = useState<{ total: number; items: CardEntry[] } | null>(null);
  const [services, setServices] = useState<Array<{ refKey: string; label: string }>>([]);
  const [languages, setLanguages] = useState<{ sourceLangs: string[]; targetLangs: string[] }>({
    sourceLangs: [],
    targetLangs: [],
  });
  const [opened, setOpened] = useState<CardEntry | null>(null);

  // biome-ignore lint/correctness/useExhaustiveDependencies: a new history revision reloads the list
  useEffect(() => {
    if (!isDbInitialized()) return;
    let live = true;
    const db = getDb();
    const filters = {
      search: deferredSearch,
      sourceLang: sourceLang || undefined,
      targetLang: targetLang || undefined,
      capabilityInstanceRefKey: service || undefined,
    };
    void getHistoryPageView(db, limit, filters, missingProviderLabel()).then(
      (next) => {
        if (!live) return;
        setPage(next.page);
        setServices(next.services);
        setLanguages(next.languages);
      },
      (error: unknown) => {
        historyLog("degraded", "list-load");
        noticeFailure("history.loadFailed", error);
      },
    );
    return () => {
      live = false;
    };
  }, [deferredSearch, service, sourceLang, targetLang, limit, revision]);

  const remove = async (card: CardEntry) => {
    try {
      await deleteHistoryCard(card.id);
      setOpened(null);
      toast.success(t("history.deleted"));
    } catch (error) {
      showFailureNotice("history.deleteFailed", error, "[history] delete failed");
    }
  };

  const filtered = deferredSearch.trim() !== "" || service !== "" || sourceLang !== "" || targetLang !== "";
  return (
    <div data-page-section="history">
      <PageHeading title={t("history.title")} lead={t("history.lead")} />
      <FilteredList
        field="history"
        label={t("history.title")}
        search={{ name: "historySearch", label: t("history.search"), value: search, onChange: setSearch }}
        filters={[
          {
            name: "historyService",
            label: t("history.filterService"),
            allLabel: t("history.allServices"),
            value: service,
            onChange: setService,
            options: services.map((entry) => ({ value: entry.refKey, label: entry.label })),
          },
          {
            name: "historySourceLanguage",
            label: t("history.filterSourceLanguage"),
            allLabel: t("history.allSourceLanguages"),
            value: sourceLang,
            onChange: setSourceLang,
            options: languages.sourceLangs.map((code) => ({ value: code, label: languageName(t, code) })),
          },
          {
            name: "historyLanguage",
            label: t("history.filterLanguage"),
            allLabel: t("history.allLanguages"),
            value: targetLang,
            onChange: setTargetLang,
            options: languages.targetLangs.map((code) => ({ value: code, label: languageName(t, code) })),
          },
        ]}
        count={page ? t(page.total === 1 ? "history.countOne" : "history.count", { count: page.total }) : undefined}
        empty={page && page.items.length === 0 ? (filtered ? t("history.empty") : t("history.none")) : undefined}
        more={
          page && page.items.length < page.total
            ? { label: t("history.loadMore"), onMore: () => setLimit((shown) => shown + historyPageSize) }
            : undefined
        }
      >
        {page?.items.map((card) => (
          <HistoryRow key={card.id} card={card} onOpen={() => setOpened(card)} onDelete={() => void remove(card)} />
        ))}
      </FilteredList>
      <HistoryDetail card={opened} onClose={() => setOpened(null)} onDelete={(card) => void remove(card)} />
      <OcrCaptureList />
    </div>
  );
}

export default UnifiedHistoryPage;
