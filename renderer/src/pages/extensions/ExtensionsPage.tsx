import { Link, Loader2, Package, RefreshCw, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type FormEvent } from "react";
import { invoke, listen } from "../../core/bridge";
import { formatBytes } from "../../core/i18n/displayFormats";
import { open } from "../../core/dialogs";
import type { TextKey } from "../../core/i18n/en";
import { currentUiLanguage, useT, useUiLanguage } from "../../core/i18n/textCatalogue";
import { log } from "../../core/log";
import { useDeveloperMode } from "../../core/settingsSchema";
import { InstallFailure, installFailureKeys } from "../../extensions/packages/installFailures";
import {
  installedHost,
  installedTranslationsRevision,
  installReviewed,
  onInstalledChange,
  onInstalledTranslationsChange,
  uninstallExtension,
} from "../../extensions/packages/installedExtensions";
import {
  ImportFailure,
  normalisedSourceUrl,
  resolveImport,
  type ResolvedRelease,
} from "../../extensions/packages/importResolution";
import {
  listInstalledRecords,
  type InstallSource,
  type InstalledExtensionRecord,
} from "../../extensions/packages/installedRecords";
import { checkAndRecord, programVersion } from "../../extensions/packages/mainUpdateChecks";
import { mainInstallProgress, progressKeyOf } from "../../extensions/packages/installProgress";
import { getText } from "../../extensions/packages/packageHttp";
import type { UpdateCheckResult } from "../../extensions/packages/updateCheck";
import { onInstallRequest, takeInstallRequest, takeReleaseRequest } from "../../extensions/packages/installRequests";
import {
  reviewPreparedPackage,
  type PackageReview,
  type PreparedPackage,
} from "../../extensions/packages/packageReview";
import { type CatalogEntry, catalogSourceKey } from "../../extensions/packages/catalogEntries";
import { catalogConfigured, mainCatalog } from "../../extensions/packages/mainCatalog";
import { getMainExtensionRuntime, whenMainExtensionRuntime } from "../../shared/mainExtensionRuntime";
import { useSubsectionInView } from "../../shared/useSubsectionInView";
import { Button } from "../../ui/Button";
import { Card, PageHeading } from "../../ui/Card";
import { inputClass } from "../../ui/Field";
import { CatalogCard } from "./CatalogCard";
import { InstalledIcon } from "./ExtensionIcon";

type Notice = { kind: "ok" | "error"; text: string; action?: string; detail?: string };

// Where a package to review comes from: a file, or a release found on the network.
type PackageSource =
  | { kind: "file"; path: string; updateOf?: string }
  | {
      kind: "release";
      release: ResolvedRelease;
      installSource: InstallSource;
      sourceUrl: string;
      updateOf?: string;
      catalogSourceKey?: string;
    };

const fileNameOf = (path: string) =>
  path
    .split(/[\\/]/)
    .pop()
    ?.replace(/\.velqext$/i, "") || "Extension";

const appVersion = programVersion;

// An installed extension by its name in the interface language, as its
// package's tables give it; the name the record kept at install otherwise.
function shownName(record: InstalledExtensionRecord): string {
  const name = getMainExtensionRuntime()?.runtime.getExtensionMetadata(record.extensionId)?.name;
  return typeof name === "string" && name !== "" ? name : record.name;
}

async function readPreparedLocale(tempId: string): Promise<Record<string, string> | null> {
  for (const lang of [currentUiLanguage(), currentUiLanguage().split("-")[0]!, "en"]) {
    const text = await invoke<string>("extensionReadPreparedLocale", { tempId, lang }).catch(() => null);
    if (typeof text === "string") return JSON.parse(text) as Record<string, string>;
  }
  return null;
}

function PermissionList(props: { review: PackageReview }) {
  const t = useT();
  const { permissions, addedPermissions } = props.review;
  if (permissions.length === 0) return <p className="m-0 text-[13px]">{t("extensions.review.noPermissions")}</p>;
  return (
    <>
      <p className="m-0 text-[13px]">{t("extensions.review.permissions")}</p>
      <ul className="m-0 flex list-none flex-wrap gap-1.5 p-0">
        {permissions.map((permission) => (
          <li
            key={permission}
            data-field="review-permission"
            className="rounded-md border border-line bg-page px-2 py-0.5 font-mono text-[12px]"
          >
            {permission}
            {addedPermissions.includes(permission) && (
              <span className="ml-1.5 font-sans font-semibold text-bad">{t("extensions.review.new")}</span>
            )}
          </li>
        ))}
      </ul>
    </>
  );
}

// What an update check found for one installed extension.
function UpdateStatus(props: { result: UpdateCheckResult; disabled: boolean; onInstall: () => void }) {
  const t = useT();
  const { result } = props;
  return (
    <div
      className="mt-1 flex flex-wrap items-center gap-2 text-[12px]"
      data-field="update-status"
      data-status={result.status}
    >
      <span>
        {result.status === "available"
          ? t("extensions.updateAvailable", { version: result.target.version })
          : result.status === "blocked"
            ? t("extensions.updateBlocked", { version: result.version, minAppVersion: result.minAppVersion })
            : result.status === "noSource"
              ? t("extensions.updateNoSource")
              : t("extensions.upToDate")}
      </span>
      {result.status === "available" && (
        <Button variant="secondary" data-action="install-update" disabled={props.disabled} onClick={props.onInstall}>
          {t("extensions.review.updateAction")}
        </Button>
      )}
    </div>
  );
}

// Installing from a package file (picked, dropped or opened with the
// program), the review of what it asks for, updates, and removal.
export default function ExtensionsPage() {
  const t = useT();
  const developer = useDeveloperMode();
  const language = useUiLanguage();
  useSubsectionInView("extensions");
  // The list is shown once the start-up loading has brought the records in line with the files.
  const [installed, setInstalled] = useState<InstalledExtensionRecord[] | null>(null);
  const [review, setReview] = useState<PackageReview | null>(null);
  // The review below the lists is what the person must answer next: it comes
  // into view whole, its buttons included, wherever the page was scrolled,
  // and stays there while the lists above it grow (the catalogue arriving).
  const reviewRef = useRef<HTMLElement>(null);
  const columnRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const section = reviewRef.current;
    if (!review || !section) return;
    const show = () => section.scrollIntoView?.({ block: "nearest" });
    show();
    const column = columnRef.current;
    if (!column || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(show);
    observer.observe(column);
    return () => observer.disconnect();
  }, [review]);
  const [allowNew, setAllowNew] = useState(false);
  const [busy, setBusy] = useState<"reading" | "installing" | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);
  const [address, setAddress] = useState("");
  const [checking, setChecking] = useState<string | null>(null);
  const [updates, setUpdates] = useState<Record<string, UpdateCheckResult>>({});
  const [version, setVersion] = useState("0.0.0");
  useEffect(() => void appVersion().then(setVersion), []);
  const catalog = catalogConfigured() ? mainCatalog() : undefined;
  const progressKey = useRef("");
  const progress = useSyncExternalStore(
    (listener) => mainInstallProgress.subscribe(listener),
    () => mainInstallProgress.get(progressKey.current),
  );

  // The names follow the interface language with the packages' tables.
  useSyncExternalStore(onInstalledTranslationsChange, installedTranslationsRevision);
  useEffect(() => {
    let live = true;
    const stop = onInstalledChange(() => setInstalled(listInstalledRecords()));
    void whenMainExtensionRuntime()
      .then((started) => started?.bootstrap)
      .catch(() => undefined)
      .then(() => live && setInstalled(listInstalledRecords()));
    return () => {
      live = false;
      stop();
    };
  }, []);

  const fail = useCallback(
    (error: unknown, isUpdate: boolean) => {
      const failure =
        error instanceof InstallFailure
          ? error
          : new InstallFailure(
              isUpdate ? "update_install_failed" : "install_failed",
              String((error as Error)?.message ?? error),
            );
      log.degraded(`[extensions] install refused code=${failure.code}`, failure.detail);
      const words = installFailureKeys(failure, navigator.onLine);
      setNotice({
        kind: "error",
        text: t(words.message),
        action: t(words.action),
        detail: failure.detail,
      });
      return failure.kind;
    },
    [t],
  );

  const prepare = useCallback(
    async (source: PackageSource) => {
      setBusy("reading");
      setNotice(null);
      let prepared: PreparedPackage | null = null;
      const updated = source.updateOf
        ? listInstalledRecords().find((record) => record.extensionId === source.updateOf)
        : undefined;
      const key = progressKeyOf({
        updateLocalId: updated?.localId,
        owner: source.kind === "release" ? source.release.owner : undefined,
        repo: source.kind === "release" ? source.release.repo : undefined,
        fileName:
          source.kind === "file" ? source.path.split(/[\\/]/).pop() : source.release.downloadUrl.split("/").pop(),
      });
      progressKey.current = key;
      mainInstallProgress.start(key, source.kind === "release" ? "downloading" : "reviewing");
      // The download's progress; one network install runs at a time on this page.
      const stopListening =
        source.kind === "release"
          ? await listen<{ downloadedBytes?: unknown; totalBytes?: unknown }>("extension:install-progress", (event) =>
              mainInstallProgress.update(key, {
                downloadedBytes: Number(event.payload?.downloadedBytes) || 0,
                totalBytes: typeof event.payload?.totalBytes === "number" ? event.payload.totalBytes : null,
              }),
            ).catch(() => undefined)
          : undefined;
      try {
        await whenMainExtensionRuntime().then((started) => started?.bootstrap);
        let context: Parameters<typeof reviewPreparedPackage>[1];
        if (source.kind === "file") {
          prepared = await invoke<PreparedPackage>("extensionInstallFromFile", { path: source.path });
          context = { installSource: "local-file", sourceUrl: source.path, displayName: fileNameOf(source.path) };
        } else {
          // A package from the network is installed only with its checksum.
          if (!source.release.sha256)
            throw new InstallFailure("integrity_metadata_missing", source.release.downloadUrl);
          prepared = await invoke<PreparedPackage>("extensionFetchToTemp", {
            downloadUrl: source.release.downloadUrl,
            sha256: source.release.sha256,
          });
          context = {
            installSource: source.installSource,
            sourceUrl: source.sourceUrl,
            displayName: source.release.displayName,
            ...(source.catalogSourceKey ? { catalogSourceKey: source.catalogSourceKey } : {}),
          };
        }
        const found = await reviewPreparedPackage(
          prepared,
          source.updateOf ? { ...context, updateOf: source.updateOf } : context,
          { installed: listInstalledRecords(), appVersion: await appVersion(), readLocale: readPreparedLocale },
        );
        mainInstallProgress.update(key, { stage: "reviewing" });
        setAllowNew(false);
        setReview(found);
      } catch (error) {
        if (prepared) void invoke("extensionDiscardTempInstall", { tempId: prepared.tempId }).catch(() => {});
        mainInstallProgress.end(key, fail(error, source.updateOf !== undefined));
      } finally {
        void stopListening?.();
        setBusy(null);
      }
    },
    [fail],
  );

  const installFromAddress = async (event: FormEvent) => {
    event.preventDefault();
    setBusy("reading");
    setNotice(null);
    let release: ResolvedRelease;
    try {
      release = await resolveImport(address, { get: getText, appVersion: await appVersion() });
    } catch (error) {
      setBusy(null);
      log.degraded("[extensions] address not resolved", error);
      if (error instanceof ImportFailure)
        return setNotice({ kind: "error", text: t(error.key as TextKey, error.params), detail: error.message });
      return fail(error, false);
    }
    await prepare({
      kind: "release",
      release,
      installSource: release.sourceKind === "github" ? "github" : "url",
      sourceUrl: normalisedSourceUrl(address),
    });
  };

  // A catalogue entry is a GitHub release with its checksum, reviewed like any other.
  const installFromCatalog = (entry: CatalogEntry, name: string) => {
    const { owner, repository } = entry.source;
    const repositoryUrl = `https://github.com/${owner}/${repository}`;
    void prepare({
      kind: "release",
      release: {
        downloadUrl: entry.release.downloadUrl,
        sha256: entry.release.sha256,
        version: entry.release.version,
        displayName: name,
        sourceKind: "github",
        sourceUrl: repositoryUrl,
        owner,
        repo: repository,
        assetSize: entry.release.size,
      },
      installSource: "github",
      sourceUrl: normalisedSourceUrl(repositoryUrl),
      catalogSourceKey: catalogSourceKey(entry),
    });
  };

  const checkUpdate = async (record: InstalledExtensionRecord) => {
    setChecking(record.extensionId);
    setNotice(null);
    try {
      const result = await checkAndRecord(record);
      setUpdates((current) => ({ ...current, [record.extensionId]: result }));
    } catch (error) {
      log.degraded(`[extensions] update check failed extension=${record.extensionId}`, error);
      setNotice({ kind: "error", text: t("extensions.failure.update_check_failed"), detail: String(error) });
    } finally {
      setChecking(null);
    }
  };

  const installUpdate = async (record: InstalledExtensionRecord, result: UpdateCheckResult) => {
    if (result.status !== "available") return;
    const { target } = result;
    setUpdates(({ [record.extensionId]: _taken, ...rest }) => rest);
    if (target.kind === "file") return prepare({ kind: "file", path: target.filePath, updateOf: record.extensionId });
    return prepare({
      kind: "release",
      release: {
        downloadUrl: target.downloadUrl,
        sha256: target.sha256,
        version: target.version,
        displayName: record.name,
        sourceKind: record.installSource === "github" ? "github" : "appcast",
        sourceUrl: record.sourceUrl,
        assetSize: 0,
      },
      installSource: record.installSource,
      sourceUrl: record.sourceUrl,
      updateOf: record.extensionId,
    });
  };

  // Files opened with the program or dropped on the window, one review at a time.
  useEffect(() => {
    const next = () => {
      if (review || busy) return;
      const path = takeInstallRequest();
      if (path) return void prepare({ kind: "file", path });
      const release = takeReleaseRequest();
      if (release) void prepare({ kind: "release", ...release });
    };
    next();
    return onInstallRequest(next);
  }, [review, busy, prepare]);

  const pick = async () => {
    const picked = await open({ filters: [{ name: t("extensions.fileFilter"), extensions: ["velqext"] }] });
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (path) await prepare({ kind: "file", path });
  };

  const confirm = async () => {
    const host = installedHost();
    if (!review || !host) return;
    setBusy("installing");
    const key = progressKey.current;
    mainInstallProgress.update(key, { stage: "installing" });
    try {
      const record = await installReviewed(host, review, allowNew);
      mainInstallProgress.end(key);
      setNotice({
        kind: "ok",
        text: review.update
          ? t("extensions.updateSuccess", { name: record.name, version: record.version })
          : t("extensions.importSuccess", { name: record.name }),
      });
    } catch (error) {
      mainInstallProgress.end(key, fail(error, review.update !== null));
    } finally {
      setReview(null);
      setBusy(null);
    }
  };

  const cancel = async () => {
    if (!review) return;
    const { tempId } = review.prepared;
    mainInstallProgress.drop(progressKey.current);
    setReview(null);
    await invoke("extensionDiscardTempInstall", { tempId }).catch((error: unknown) => {
      log.degraded("[extensions] prepared package not discarded", error);
      setNotice({
        kind: "error",
        text: t("extensions.cleanupFailed"),
        action: t("extensions.failure.install_failed.action"),
      });
    });
  };

  const remove = async (record: InstalledExtensionRecord) => {
    const host = installedHost();
    setRemoving(null);
    if (!host) return;
    try {
      await uninstallExtension(host, record.extensionId);
      setNotice({ kind: "ok", text: t("extensions.removed", { name: record.name }) });
    } catch (error) {
      log.degraded(`[extensions] removal failed extension=${record.extensionId}`, error);
      setNotice({ kind: "error", text: t("extensions.removeFailed", { name: record.name }), detail: String(error) });
    }
  };

  return (
    <>
      <PageHeading title={t("extensions.title")} />
      <div ref={columnRef} className="flex max-w-3xl flex-col gap-4">
        <Card
          label={t("extensions.title")}
          title={t("extensions.installed")}
          aside={
            <Button
              data-action="install-from-file"
              disabled={busy !== null || review !== null}
              onClick={() => void pick()}
            >
              <Package className="size-3.5" aria-hidden="true" />
              {t("extensions.installFromFile")}
            </Button>
          }
        >
          <p className="m-0 mb-3 text-[13px] text-muted">{t("extensions.lead")}</p>
          <form
            className="mb-3 flex flex-wrap items-center gap-2"
            aria-label={t("extensions.installFromAddress")}
            onSubmit={(event) => void installFromAddress(event)}
          >
            <input
              className={`${inputClass} min-w-56 flex-1 text-[13px]`}
              name="install-address"
              autoComplete="off"
              aria-label={t("extensions.address")}
              placeholder={t("extensions.addressPlaceholder")}
              value={address}
              onChange={(event) => setAddress(event.target.value)}
            />
            <Button
              type="submit"
              variant="secondary"
              data-action="install-from-address"
              disabled={busy !== null || review !== null || address.trim() === ""}
            >
              <Link className="size-3.5" aria-hidden="true" />
              {t("extensions.installFromAddress")}
            </Button>
          </form>
          {busy === "reading" && (
            <p className="m-0 mb-3 inline-flex items-center gap-1.5 text-[13px] text-muted" role="status">
              <Loader2 className="size-3.5 animate-spin" aria-hidden="true" />
              {progress?.stage === "downloading"
                ? t("extensions.downloading", {
                    amount:
                      progress.totalBytes === null
                        ? formatBytes(progress.downloadedBytes, language)
                        : t("services.download.amount", {
                            done: formatBytes(progress.downloadedBytes, language),
                            total: formatBytes(progress.totalBytes, language),
                          }),
                  })
                : t("extensions.preparing")}
            </p>
          )}
          {notice && (
            <div
              data-field="extensions-notice"
              data-kind={notice.kind}
              role={notice.kind === "error" ? "alert" : "status"}
              className={`mb-3 rounded-md border px-3 py-2 text-[13px] ${notice.kind === "error" ? "border-red-200 bg-red-50 text-red-700" : "border-green-200 bg-green-50 text-green-800"}`}
            >
              <p className="m-0">{notice.text}</p>
              {/* The box is light in either theme: the theme's muted ink would fade on it. */}
              {notice.action && <p className="m-0 text-slate-600">{notice.action}</p>}
              {developer && notice.detail && (
                <p className="m-0 mt-1 font-mono text-[12px] text-slate-600">{notice.detail}</p>
              )}
            </div>
          )}
          {installed === null ? null : installed.length === 0 ? (
            <p className="m-0 text-[13px] text-muted" data-field="extensions-empty">
              {t("extensions.none")}
            </p>
          ) : (
            <ul className="m-0 flex list-none flex-col p-0">
              {installed.map((record) => (
                <li
                  key={record.extensionId}
                  data-extension-id={record.extensionId}
                  className="flex flex-wrap items-center justify-between gap-2 border-b border-line py-2 last:border-b-0"
                >
                  <div className="flex min-w-0 items-start gap-2.5">
                    <InstalledIcon
                      icon={getMainExtensionRuntime()?.runtime.getExtensionMetadata(record.extensionId)?.icon}
                    />
                    <div className="min-w-0">
                      <div className="font-semibold" data-field="extension-name">
                        {shownName(record)}
                      </div>
                      <div className="text-[12px] text-muted" data-field="extension-version">
                        {t("extensions.version", { version: record.version })}
                      </div>
                      {!updates[record.extensionId] && record.updateAvailable && (
                        <div className="mt-1 text-[12px]" data-field="update-status" data-status="marked">
                          {t("extensions.updateMarked")}
                        </div>
                      )}
                      {updates[record.extensionId] && (
                        <UpdateStatus
                          result={updates[record.extensionId]!}
                          disabled={busy !== null || review !== null}
                          onInstall={() => void installUpdate(record, updates[record.extensionId]!)}
                        />
                      )}
                    </div>
                  </div>
                  {removing === record.extensionId ? (
                    <div className="flex items-center gap-2 text-[13px]">
                      <span>{t("extensions.removeConfirm", { name: record.name })}</span>
                      <Button variant="danger" data-action="confirm-remove" onClick={() => void remove(record)}>
                        {t("extensions.remove")}
                      </Button>
                      <Button variant="quiet" data-action="cancel-remove" onClick={() => setRemoving(null)}>
                        {t("extensions.cancel")}
                      </Button>
                    </div>
                  ) : (
                    <div className="flex items-center gap-1">
                      <Button
                        variant="quiet"
                        data-action="check-update"
                        disabled={busy !== null || checking !== null}
                        onClick={() => void checkUpdate(record)}
                      >
                        <RefreshCw
                          className={`size-3.5 ${checking === record.extensionId ? "animate-spin" : ""}`}
                          aria-hidden="true"
                        />
                        {t("extensions.checkUpdate")}
                      </Button>
                      <Button
                        variant="danger"
                        data-action="remove-extension"
                        disabled={busy !== null}
                        onClick={() => setRemoving(record.extensionId)}
                      >
                        <Trash2 className="size-3.5" aria-hidden="true" />
                        {t("extensions.remove")}
                      </Button>
                    </div>
                  )}
                </li>
              ))}
            </ul>
          )}
        </Card>
        {catalog && (
          <CatalogCard
            store={catalog}
            installed={installed ?? []}
            appVersion={version}
            disabled={busy !== null || review !== null}
            onInstall={installFromCatalog}
          />
        )}
        {review && (
          <Card label={t("extensions.review.title")} title={t("extensions.review.title")}>
            <section ref={reviewRef} data-field="extension-review" className="flex scroll-mb-6 flex-col gap-2.5">
              <p className="m-0 font-semibold" data-field="review-heading">
                {review.update
                  ? t("extensions.review.update", {
                      name: review.name,
                      from: review.update.version,
                      to: review.version,
                    })
                  : t("extensions.review.install", { name: review.name, version: review.version })}
              </p>
              <PermissionList review={review} />
              {review.addedPermissions.length > 0 && (
                <label className="flex items-center gap-2 text-[13px]">
                  <input
                    type="checkbox"
                    name="allow-new-permissions"
                    checked={allowNew}
                    onChange={(event) => setAllowNew(event.target.checked)}
                  />
                  {t("extensions.review.confirmNew")}
                </label>
              )}
              <div className="flex items-center gap-2">
                <Button
                  data-action="confirm-install"
                  disabled={busy !== null || (review.addedPermissions.length > 0 && !allowNew)}
                  onClick={() => void confirm()}
                >
                  {busy === "installing" && <Loader2 className="size-3.5 animate-spin" aria-hidden="true" />}
                  {review.update ? t("extensions.review.updateAction") : t("extensions.review.installAction")}
                </Button>
                <Button
                  variant="secondary"
                  data-action="cancel-install"
                  disabled={busy !== null}
                  onClick={() => void cancel()}
                >
                  {t("extensions.cancel")}
                </Button>
              </div>
            </section>
          </Card>
        )}
      </div>
    </>
  );
}
