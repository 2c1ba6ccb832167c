import { Dialog } from "radix-ui";
import { formatDistanceToNow } from "date-fns";
import { enUS, ja, ko, zhCN, zhTW } from "date-fns/locale";
import { BookmarkPlus, Check, PanelRightOpen, Search, Trash2, X } from "lucide-react";
import { useDeferredValue, useEffect, useState } from "react";
import { toast } from "sonner";
import { executeBusCommand } from "../../core/bus/windowBus";
import { getDb, isDbInitialized } from "../../core/db";
import { useT, useUiLanguage } from "../../core/i18n/textCatalogue";
import type { TextKey } from "../../core/i18n/en";
import { getAggregatedTimeline, getNewTablesDistinctLangs, listHistoryCapabilities, type CardEntry } from "../../history/historyQueries";
import { useHistoryViews } from "../../history/historyStore";
import { getEntryByText, upsertEntry } from "../../history/libraryEntries";
import { deleteHistoryCard, libraryContext, missingProviderLabel } from "../../history/mainHistory";
import { Button } from "../../ui/Button";
import { Card, PageHeading } from "../../ui/Card";
import { inputClass } from "../../ui/Field";

export const historyPageSize = 50;
const dateLocales = { en: enUS, "zh-Hans": zhCN, "zh-Hant": zhTW, ja, ko } as const;

function languageName(t: ReturnType<typeof useT>, code: string | null): string {
  if (!code) return t("lang.auto");
  const key = `lang.${code}` as TextKey;
  const name = t(key);
  return name === key ? code : name;
}

function serviceText(service: CardEntry["services"][number]): string {
  if (service.resultText) return service.resultText;
  return (service.resultItems ?? []).map((block) => (typeof block.text === "string" ? block.text : typeof block.content === "string" ? block.content : "")).join("\n");
}

function failureText(service: CardEntry["services"][number]): string {
  const failure = service.failure as { message?: unknown } | null;
  return typeof failure?.message === "string" ? failure.message : "";
}

function HistoryRow(props: { card: CardEntry; onOpen: () => void; onDelete: () => void }) {
  const t = useT();
  const language = useUiLanguage();
  const { card } = props;
  const first = card.services[0];
  return (
    <li className="group flex items-start gap-3 border-b border-line px-1 py-2.5 last:border-b-0" data-history-card={card.id}>
      <button type="button" className="min-w-0 flex-1 cursor-pointer border-0 bg-transparent p-0 text-left font-[inherit] text-ink" data-action="open-history" onClick={props.onOpen}>
        <div className="truncate font-medium" data-field="history-source">
          {card.sourceText}
        </div>
        <div className="truncate text-muted" data-field="history-result">
          {first ? (first.status === "error" ? `${t("history.failed")}: ${failureText(first)}` : serviceText(first)) : ""}
        </div>
        <div className="mt-0.5 text-xs text-muted">
          {languageName(t, card.sourceLang)} → {languageName(t, card.targetLang)} · {card.services.map((s) => s.capabilityDisplayLabel).join(", ")} ·{" "}
          {formatDistanceToNow(new Date(card.lastActivityAt * 1000), { addSuffix: true, locale: dateLocales[language] })}
        </div>
      </button>
      <Button variant="danger" className="px-2 py-1" aria-label={t("history.delete")} title={t("history.delete")} data-action="delete-history" onClick={props.onDelete}>
        <Trash2 className="size-4" aria-hidden="true" />
      </Button>
    </li>
  );
}

function HistoryDetail(props: { card: CardEntry | null; onClose: () => void; onDelete: (card: CardEntry) => void }) {
  const t = useT();
  const [starred, setStarred] = useState(false);
  const card = props.card;
  useEffect(() => {
    setStarred(false);
    if (!card || !isDbInitialized()) return;
    void getEntryByText(libraryContext(), card.sourceText, card.sourceLang, card.targetLang).then((entry) => setStarred(entry !== null), () => {});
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
        snapshot: card.services.filter((s) => s.status !== "error" && s.capabilityInstanceRefKey).map((s) => ({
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
      toast.error(String(error instanceof Error ? error.message : error));
    }
  };
  // The panel shows the card's stored results; the main window opens it and waits for it.
  const showInPanel = async () => {
    if (!card) return;
    try {
      await executeBusCommand("history.restoreCard", { cardId: card.id });
    } catch (error) {
      toast.error(String(error instanceof Error ? error.message : error));
    }
  };
  return (
    <Dialog.Root open={card !== null} onOpenChange={(open) => !open && props.onClose()}>
      <Dialog.Portal container={document.getElementById("application-overlay-root") ?? undefined}>
        <Dialog.Overlay className="fixed inset-0 bg-slate-900/30" />
        <Dialog.Content className="fixed top-1/2 left-1/2 flex max-h-[80vh] w-[560px] max-w-[90vw] -translate-x-1/2 -translate-y-1/2 flex-col gap-3 overflow-auto rounded-xl bg-white p-5 font-sans text-sm text-ink shadow-xl" data-history-detail>
          {card && (
            <>
              <div className="flex items-start justify-between gap-3">
                <Dialog.Title className="m-0 text-base font-semibold break-words">{card.sourceText}</Dialog.Title>
                <Dialog.Close asChild>
                  <Button variant="quiet" className="px-2 py-1" aria-label={t("history.close")}>
                    <X className="size-4" aria-hidden="true" />
                  </Button>
                </Dialog.Close>
              </div>
              <Dialog.Description className="m-0 text-xs text-muted">
                {languageName(t, card.sourceLang)} → {languageName(t, card.targetLang)}
              </Dialog.Description>
              {card.services.map((service) => (
                <div key={service.translationId} className="rounded-md border border-line bg-page p-2.5">
                  <div className="mb-1 text-xs font-semibold text-muted">{service.capabilityDisplayLabel}</div>
                  <div className={`whitespace-pre-wrap ${service.status === "error" ? "text-bad" : ""}`} data-field="history-detail-result">
                    {service.status === "error" ? failureText(service) : serviceText(service)}
                  </div>
                </div>
              ))}
              <div className="flex gap-2">
                <Button variant="secondary" data-action="add-to-library" disabled={starred} onClick={() => void addToLibrary()}>
                  {starred ? <Check className="size-4" aria-hidden="true" /> : <BookmarkPlus className="size-4" aria-hidden="true" />}
                  {starred ? t("history.inLibrary") : t("history.addToLibrary")}
                </Button>
                <Button variant="secondary" data-action="show-in-panel" onClick={() => void showInPanel()}>
                  <PanelRightOpen className="size-4" aria-hidden="true" />
                  {t("history.showInPanel")}
                </Button>
                <Button variant="danger" className="ml-auto" data-action="delete-history-detail" onClick={() => props.onDelete(card)}>
                  <Trash2 className="size-4" aria-hidden="true" />
                  {t("history.delete")}
                </Button>
              </div>
            </>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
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
  const [languages, setLanguages] = useState<{ sourceLangs: string[]; targetLangs: string[] }>({ sourceLangs: [], targetLangs: [] });
  const [opened, setOpened] = useState<CardEntry | null>(null);

  useEffect(() => {
    if (!isDbInitialized()) return;
    let live = true;
    const db = getDb();
    const filters = { search: deferredSearch, sourceLang: sourceLang || undefined, targetLang: targetLang || undefined, capabilityInstanceRefKey: service || undefined };
    void getAggregatedTimeline(db, 1, limit, filters, missingProviderLabel()).then((next) => live && setPage(next), (error: unknown) => toast.error(String(error)));
    void listHistoryCapabilities(db, missingProviderLabel()).then((next) => live && setServices(next), () => {});
    void getNewTablesDistinctLangs(db).then((next) => live && setLanguages(next), () => {});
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
      toast.error(t("history.deleteFailed", { message: error instanceof Error ? error.message : String(error) }));
    }
  };

  const filtered = deferredSearch.trim() !== "" || service !== "" || sourceLang !== "" || targetLang !== "";
  return (
    <div data-page-section="history">
      <PageHeading title={t("history.title")} lead={t("history.lead")} />
      <Card label="History" className="max-w-[880px]">
        <div className="mb-3 flex flex-wrap items-center gap-2">
          <div className="relative min-w-[200px] flex-1">
            <Search className="pointer-events-none absolute top-1/2 left-2 size-4 -translate-y-1/2 text-muted" aria-hidden="true" />
            <input name="historySearch" type="search" className={`${inputClass} w-full pl-8`} placeholder={t("history.search")} aria-label={t("history.search")} value={search} onChange={(event) => setSearch(event.target.value)} />
          </div>
          <select name="historyService" className={inputClass} aria-label={t("history.filterService")} value={service} onChange={(event) => setService(event.target.value)}>
            <option value="">{t("history.allServices")}</option>
            {services.map((entry) => (
              <option key={entry.refKey} value={entry.refKey}>
                {entry.label}
              </option>
            ))}
          </select>
          <select name="historySourceLanguage" className={inputClass} aria-label={t("history.filterSourceLanguage")} value={sourceLang} onChange={(event) => setSourceLang(event.target.value)}>
            <option value="">{t("history.allSourceLanguages")}</option>
            {languages.sourceLangs.map((code) => (
              <option key={code} value={code}>
                {languageName(t, code)}
              </option>
            ))}
          </select>
          <select name="historyLanguage" className={inputClass} aria-label={t("history.filterLanguage")} value={targetLang} onChange={(event) => setTargetLang(event.target.value)}>
            <option value="">{t("history.allLanguages")}</option>
            {languages.targetLangs.map((code) => (
              <option key={code} value={code}>
                {languageName(t, code)}
              </option>
            ))}
          </select>
          {page && (
            <span className="text-xs text-muted" data-field="history-total">
              {t("history.count", { count: page.total })}
            </span>
          )}
        </div>
        {page && page.items.length === 0 ? (
          <p className="m-0 py-6 text-center text-muted" data-field="history-empty">
            {filtered ? t("history.empty") : t("history.none")}
          </p>
        ) : (
          <ul className="m-0 list-none p-0" data-field="history-list">
            {page?.items.map((card) => <HistoryRow key={card.id} card={card} onOpen={() => setOpened(card)} onDelete={() => void remove(card)} />)}
          </ul>
        )}
        {page && page.items.length < page.total && (
          <div className="mt-3 flex justify-center">
            <Button variant="secondary" data-action="history-more" onClick={() => setLimit((shown) => shown + historyPageSize)}>
              {t("history.loadMore")}
            </Button>
          </div>
        )}
      </Card>
      <HistoryDetail card={opened} onClose={() => setOpened(null)} onDelete={(card) => void remove(card)} />
    </div>
  );
}

export default UnifiedHistoryPage;
