import { Loader2, RefreshCw } from "lucide-react";
import { useEffect, useSyncExternalStore } from "react";
import { useT, useUiLanguage } from "../../core/i18n/textCatalogue";
import { isCompatible } from "../../extensions/packages/appcast";
import { type CatalogEntry, catalogSourceKey, localizedText } from "../../extensions/packages/catalogEntries";
import type { CatalogState, CatalogStore } from "../../extensions/packages/catalogStore";
import { Button } from "../../ui/Button";
import { Card } from "../../ui/Card";
import { CatalogEntryIcon } from "./ExtensionIcon";

const idle: CatalogState = { status: "idle" };

// The community catalogue: its entries, each installed after the same review
// as a package file; a failed refresh keeps the list shown and says so.
export function CatalogCard(props: {
  store: CatalogStore;
  installed: ReadonlyArray<{ localId: string; catalogSourceKey?: string }>;
  appVersion: string;
  disabled: boolean;
  onInstall: (entry: CatalogEntry, name: string) => void;
}) {
  const t = useT();
  const language = useUiLanguage();
  const { store } = props;
  const state = useSyncExternalStore(store.subscribe, store.getSnapshot, () => idle);
  useEffect(() => void store.activate(), [store]);
  const errorCode = state.status === "error" || state.status === "ready" ? state.errorCode : undefined;
  const problem =
    errorCode === "unavailable"
      ? t("extensions.catalog.unavailable")
      : errorCode === "invalid_remote"
        ? t("extensions.catalog.invalid")
        : errorCode === "unexpected"
          ? t("extensions.catalog.unexpected")
          : null;
  const refreshing = state.status === "loading" || (state.status === "ready" && state.refreshing);
  return (
    <Card
      label={t("extensions.catalog.title")}
      title={t("extensions.catalog.title")}
      aside={
        <Button
          variant="quiet"
          data-action="refresh-catalog"
          disabled={refreshing}
          onClick={() => void store.refresh()}
        >
          <RefreshCw className={`size-3.5 ${refreshing ? "animate-spin" : ""}`} aria-hidden="true" />
          {t("extensions.catalog.refresh")}
        </Button>
      }
    >
      <section data-field="extension-catalog" data-status={state.status} className="flex flex-col gap-2">
        <p className="m-0 text-[13px] text-muted">{t("extensions.catalog.lead")}</p>
        {state.status === "loading" && (
          <p className="m-0 inline-flex items-center gap-1.5 text-[13px] text-muted" role="status">
            <Loader2 className="size-3.5 animate-spin" aria-hidden="true" />
            {t("extensions.catalog.loading")}
          </p>
        )}
        {problem && (
          <p className="m-0 text-[13px] text-bad" role="alert" data-field="catalog-problem">
            {state.status === "ready" && state.stale ? `${t("extensions.catalog.stale")} ${problem}` : problem}
          </p>
        )}
        {state.status === "ready" && state.catalog.entries.length === 0 && (
          <p className="m-0 text-[13px] text-muted" data-field="catalog-empty">
            {t("extensions.catalog.empty")}
          </p>
        )}
        {state.status === "ready" && state.catalog.entries.length > 0 && (
          <ul className="m-0 flex list-none flex-col p-0">
            {state.catalog.entries.map((entry) => {
              const name = localizedText(entry.extension.name, language);
              const key = catalogSourceKey(entry);
              const installed = props.installed.some(
                (record) => record.catalogSourceKey === key || record.localId === entry.extension.localId,
              );
              const compatible = isCompatible(entry.release, props.appVersion);
              return (
                <li
                  key={entry.extension.localId}
                  data-catalog-entry={entry.extension.localId}
                  className="flex items-start justify-between gap-3 border-b border-line py-2 last:border-b-0"
                >
                  <div className="flex min-w-0 items-start gap-2.5">
                    <CatalogEntryIcon icon={entry.extension.icon} />
                    <div className="min-w-0">
                      <div className="font-semibold" data-field="catalog-name">
                        {name}
                      </div>
                      <div className="text-[12px] text-muted" data-field="catalog-meta">
                        {[
                          t("extensions.version", { version: entry.release.version }),
                          entry.extension.author ? t("extensions.catalog.by", { author: entry.extension.author }) : "",
                        ]
                          .filter(Boolean)
                          .join(" · ")}
                      </div>
                      {entry.extension.description && (
                        <p className="m-0 mt-0.5 text-[13px]" data-field="catalog-description">
                          {localizedText(entry.extension.description, language)}
                        </p>
                      )}
                      {!compatible && entry.release.minAppVersion && (
                        <p className="m-0 mt-0.5 text-[12px] text-bad" data-field="catalog-needs-newer">
                          {t("extensions.catalog.needsNewer", { minAppVersion: entry.release.minAppVersion })}
                        </p>
                      )}
                    </div>
                  </div>
                  {installed ? (
                    <span className="shrink-0 text-[12px] text-muted" data-field="catalog-installed">
                      {t("extensions.catalog.installed")}
                    </span>
                  ) : (
                    <Button
                      variant="secondary"
                      data-action="install-from-catalog"
                      disabled={props.disabled || !compatible}
                      onClick={() => props.onInstall(entry, name)}
                    >
                      {t("extensions.catalog.install")}
                    </Button>
                  )}
                </li>
              );
            })}
          </ul>
        )}
      </section>
    </Card>
  );
}
