import { formatDistanceToNow } from "date-fns";
import { enUS, ja, ko, zhCN, zhTW } from "date-fns/locale";
import { Search, Trash2 } from "lucide-react";
import { useDeferredValue, useEffect, useState } from "react";
import { toast } from "sonner";
import { isDbInitialized } from "../../core/db";
import { useT, useUiLanguage } from "../../core/i18n/textCatalogue";
import type { TextKey } from "../../core/i18n/en";
import { useHistoryViews } from "../../history/historyStore";
import { deleteEntry, listEntries, type LibraryEntry, type ListOptions, type TextUnit } from "../../history/libraryEntries";
import { libraryContext } from "../../history/mainHistory";
import { Badge } from "../../ui/Badge";
import { Button } from "../../ui/Button";
import { Card, PageHeading } from "../../ui/Card";
import { inputClass } from "../../ui/Field";

export const libraryPageSize = 50;
const dateLocales = { en: enUS, "zh-Hans": zhCN, "zh-Hant": zhTW, ja, ko } as const;
type Sort = NonNullable<ListOptions["sort"]>;
const sorts: ReadonlyArray<{ value: Sort; key: TextKey }> = [
  { value: "added-desc", key: "library.sortAdded" },
  { value: "last-seen-desc", key: "library.sortSeen" },
  { value: "seen-count-desc", key: "library.sortCount" },
  { value: "alpha", key: "library.sortAlpha" },
  { value: "text-unit", key: "library.sortUnit" },
];
const units: ReadonlyArray<{ value: TextUnit; key: TextKey }> = [
  { value: "word", key: "library.unit.word" },
  { value: "phrase", key: "library.unit.phrase" },
  { value: "sentence", key: "library.unit.sentence" },
];

function languageName(t: ReturnType<typeof useT>, code: string | null): string {
  if (!code) return t("lang.auto");
  const key = `lang.${code}` as TextKey;
  const name = t(key);
  return name === key ? code : name;
}

// The first result text each service gave, for the row's second line.
function resultLine(entry: LibraryEntry): string {
  for (const element of entry.snapshot ?? []) {
    for (const block of element.results) {
      const text = typeof block.text === "string" ? block.text : typeof block.content === "string" ? block.content : "";
      if (text.trim() !== "") return text.trim();
    }
  }
  return "";
}

// The vocabulary library: the words, phrases and sentences kept from
// translations, searchable, by kind, sorted, and deletable one by one.
export function LibraryPage() {
  const t = useT();
  const language = useUiLanguage();
  const revision = useHistoryViews((state) => state.libraryRevision);
  const [search, setSearch] = useState("");
  const deferredSearch = useDeferredValue(search);
  const [unit, setUnit] = useState<TextUnit | "">("");
  const [sort, setSort] = useState<Sort>("added-desc");
  const [limit, setLimit] = useState(libraryPageSize);
  const [page, setPage] = useState<{ total: number; items: LibraryEntry[] } | null>(null);

  useEffect(() => {
    if (!isDbInitialized()) return;
    let live = true;
    const filters: NonNullable<ListOptions["filters"]> = {};
    if (deferredSearch.trim() !== "") filters.search = deferredSearch;
    if (unit) filters.textUnit = unit;
    void listEntries(libraryContext(), { filters, sort, limit }).then((next) => live && setPage(next), (error: unknown) => toast.error(String(error)));
    return () => {
      live = false;
    };
  }, [deferredSearch, unit, sort, limit, revision]);

  const remove = async (entry: LibraryEntry) => {
    try {
      await deleteEntry(libraryContext(), entry.id);
      toast.success(t("library.deleted"));
    } catch (error) {
      toast.error(t("history.deleteFailed", { message: error instanceof Error ? error.message : String(error) }));
    }
  };

  const filtered = deferredSearch.trim() !== "" || unit !== "";
  return (
    <div data-page-section="library">
      <PageHeading title={t("library.title")} lead={t("library.lead")} />
      <Card label="Library" className="max-w-[880px]">
        <div className="mb-3 flex flex-wrap items-center gap-2">
          <div className="relative min-w-[200px] flex-1">
            <Search className="pointer-events-none absolute top-1/2 left-2 size-4 -translate-y-1/2 text-muted" aria-hidden="true" />
            <input name="librarySearch" type="search" className={`${inputClass} w-full pl-8`} placeholder={t("library.search")} aria-label={t("library.search")} value={search} onChange={(event) => setSearch(event.target.value)} />
          </div>
          <select name="libraryUnit" className={inputClass} aria-label={t("library.filterUnit")} value={unit} onChange={(event) => setUnit(event.target.value as TextUnit | "")}>
            <option value="">{t("library.allUnits")}</option>
            {units.map((entry) => (
              <option key={entry.value} value={entry.value}>
                {t(entry.key)}
              </option>
            ))}
          </select>
          <select name="librarySort" className={inputClass} aria-label={t("library.sort")} value={sort} onChange={(event) => setSort(event.target.value as Sort)}>
            {sorts.map((entry) => (
              <option key={entry.value} value={entry.value}>
                {t(entry.key)}
              </option>
            ))}
          </select>
          {page && (
            <span className="text-xs text-muted" data-field="library-total">
              {t("history.count", { count: page.total })}
            </span>
          )}
        </div>
        {page && page.items.length === 0 ? (
          <p className="m-0 py-6 text-center text-muted" data-field="library-empty">
            {filtered ? t("library.empty") : t("library.none")}
          </p>
        ) : (
          <ul className="m-0 list-none p-0" data-field="library-list">
            {page?.items.map((entry) => (
              <li key={entry.id} className="flex items-start gap-3 border-b border-line px-1 py-2.5 last:border-b-0" data-library-entry={entry.id}>
                <div className="min-w-0 flex-1">
                  <div className="flex items-center gap-2">
                    <span className="truncate font-medium" data-field="library-text">
                      {entry.text}
                    </span>
                    <Badge tone="neutral">{t(`library.unit.${entry.textUnit}` as TextKey)}</Badge>
                  </div>
                  <div className="truncate text-muted" data-field="library-result">
                    {resultLine(entry)}
                  </div>
                  <div className="mt-0.5 text-xs text-muted">
                    {languageName(t, entry.sourceLang)} → {languageName(t, entry.targetLang)} · {t("library.seen", { count: entry.seenCount })} ·{" "}
                    {formatDistanceToNow(new Date(entry.addedAt * 1000), { addSuffix: true, locale: dateLocales[language] })}
                  </div>
                </div>
                <Button variant="danger" className="px-2 py-1" aria-label={t("history.delete")} title={t("history.delete")} data-action="delete-library-entry" onClick={() => void remove(entry)}>
                  <Trash2 className="size-4" aria-hidden="true" />
                </Button>
              </li>
            ))}
          </ul>
        )}
        {page && page.items.length < page.total && (
          <div className="mt-3 flex justify-center">
            <Button variant="secondary" data-action="library-more" onClick={() => setLimit((shown) => shown + libraryPageSize)}>
              {t("history.loadMore")}
            </Button>
          </div>
        )}
      </Card>
    </div>
  );
}

export default LibraryPage;
