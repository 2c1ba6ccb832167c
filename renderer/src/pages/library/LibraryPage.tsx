import { useDeferredValue, useEffect, useState } from "react";
import { showFailureNotice } from "../../core/failureNotice";
import { toast } from "sonner";
import { isDbInitialized } from "../../core/db";
import { languageName, useTimeAgo } from "../../core/i18n/displayFormats";
import { useT } from "../../core/i18n/textCatalogue";
import type { TextKey } from "../../core/i18n/en";
import { useHistoryViews } from "../../history/historyStore";
import {
  deleteEntry,
  listEntries,
  type LibraryEntry,
  type ListOptions,
  type TextUnit,
} from "../../history/libraryEntries";
import { libraryContext } from "../../history/mainHistory";
import { Badge } from "../../ui/Badge";
import { PageHeading } from "../../ui/Card";
import { FilteredList, ListRow, RowDeleteButton } from "../../ui/FilteredList";

export const libraryPageSize = 50;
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
  const timeAgo = useTimeAgo();
  const revision = useHistoryViews((state) => state.libraryRevision);
  const [search, setSearch] = useState("");
  const deferredSearch = useDeferredValue(search);
  const [unit, setUnit] = useState<TextUnit | "">("");
  const [sort, setSort] = useState<Sort>("added-desc");
  const [limit, setLimit] = useState(libraryPageSize);
  const [page, setPage] = useState<{ total: number; items: LibraryEntry[] } | null>(null);

  // biome-ignore lint/correctness/useExhaustiveDependencies: a new library revision reloads the list
  useEffect(() => {
    if (!isDbInitialized()) return;
    let live = true;
    const filters: NonNullable<ListOptions["filters"]> = {};
    if (deferredSearch.trim() !== "") filters.search = deferredSearch;
    if (unit) filters.textUnit = unit;
    void listEntries(libraryContext(), { filters, sort, limit }).then(
      (next) => live && setPage(next),
      (error: unknown) => showFailureNotice("library.loadFailed", error, "[library] list load failed"),
    );
    return () => {
      live = false;
    };
  }, [deferredSearch, unit, sort, limit, revision]);

  const remove = async (entry: LibraryEntry) => {
    try {
      await deleteEntry(libraryContext(), entry.id);
      toast.success(t("library.deleted"));
    } catch (error) {
      showFailureNotice("history.deleteFailed", error, "[library] delete failed");
    }
  };

  const filtered = deferredSearch.trim() !== "" || unit !== "";
  return (
    <div data-page-section="library">
      <PageHeading title={t("library.title")} lead={t("library.lead")} />
      <FilteredList
        field="library"
        label={t("library.title")}
        search={{ name: "librarySearch", label: t("library.search"), value: search, onChange: setSearch }}
        filters={[
          {
            name: "libraryUnit",
            label: t("library.filterUnit"),
            allLabel: t("library.allUnits"),
            value: unit,
            onChange: (value) => setUnit(value as TextUnit | ""),
            options: units.map((entry) => ({ value: entry.value, label: t(entry.key) })),
          },
          {
            name: "librarySort",
            label: t("library.sort"),
            value: sort,
            onChange: (value) => setSort(value as Sort),
            options: sorts.map((entry) => ({ value: entry.value, label: t(entry.key) })),
          },
        ]}
        count={page ? t(page.total === 1 ? "history.countOne" : "history.count", { count: page.total }) : undefined}
        empty={page && page.items.length === 0 ? (filtered ? t("library.empty") : t("library.none")) : undefined}
        more={
          page && page.items.length < page.total
            ? { label: t("history.loadMore"), onMore: () => setLimit((shown) => shown + libraryPageSize) }
            : undefined
        }
      >
        {page?.items.map((entry) => (
          <ListRow
            key={entry.id}
            rowAttribute={{ "data-library-entry": entry.id }}
            actions={
              <RowDeleteButton
                label={t("history.delete")}
                action="delete-library-entry"
                onDelete={() => void remove(entry)}
              />
            }
          >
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
              {languageName(t, entry.sourceLang)} → {languageName(t, entry.targetLang)} ·{" "}
              {t("library.seen", { count: entry.seenCount })} · {timeAgo(new Date(entry.addedAt * 1000))}
            </div>
          </ListRow>
        ))}
      </FilteredList>
    </div>
  );
}

export default LibraryPage;
