import { Download, Pause, Play, X } from "lucide-react";
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { formatBytes } from "../../core/i18n/displayFormats";
import { useT, useUiLanguage } from "../../core/i18n/textCatalogue";
import { log } from "../../core/log";
import { useDeveloperMode } from "../../core/settingsSchema";
import { downloadFileName } from "../../extensions/data_files/dataFileDownloads";
import { mainDataFileDownloads } from "../../extensions/data_files/mainDataFileDownloads";
import { Button } from "../../ui/Button";
import { inputClass } from "../../ui/Field";

// A file field's download from an address: progress, pause, resume (also
// after a restart) and cancel; the placed file becomes the field's value.
export function DataFileDownloadField(props: {
  downloadKey: string;
  instanceId: string;
  folder: string;
  accept: readonly string[];
  networkAllowed: boolean;
  label: string;
  onPlaced: (path: string) => void;
}) {
  const t = useT();
  const language = useUiLanguage();
  const developer = useDeveloperMode();
  const downloads = mainDataFileDownloads();
  const record = useSyncExternalStore(
    (listener) => downloads.subscribe(listener),
    () => downloads.get(props.downloadKey),
  );
  const [address, setAddress] = useState("");
  const [invalid, setInvalid] = useState(false);
  useEffect(() => void downloads.load(), [downloads]);

  const { downloadKey } = props;
  // Only a download that ends while the form is open fills the field; an
  // earlier one's file is already in the stored value or was replaced since.
  const onPlaced = useRef(props.onPlaced);
  onPlaced.current = props.onPlaced;
  const lastStatus = useRef(record?.status);
  useEffect(() => {
    const before = lastStatus.current;
    lastStatus.current = record?.status;
    if (before === "running" && record?.status === "done" && record.placedPath) onPlaced.current(record.placedPath);
  }, [record]);

  const start = () => {
    if (!downloadFileName(address)) return setInvalid(true);
    setInvalid(false);
    void downloads
      .start({
        key: downloadKey,
        instanceId: props.instanceId,
        downloadUrl: address,
        folder: props.folder,
        accept: props.accept,
        networkAllowed: props.networkAllowed,
      })
      .catch((error: unknown) => log.degraded("[services] data-file download not started", error));
  };
  const resume = () =>
    void downloads
      .resume(downloadKey, props.accept, props.networkAllowed)
      .catch((error: unknown) => log.degraded("[services] data-file download not resumed", error));
  const pause = () =>
    void downloads.pause(downloadKey).catch((error: unknown) => log.degraded("[services] pause not sent", error));
  const cancel = () =>
    void downloads.cancel(downloadKey).catch((error: unknown) => log.degraded("[services] cancel not sent", error));

  const amount = (done: number, total: number | null) =>
    total === null
      ? formatBytes(done, language)
      : t("services.download.amount", { done: formatBytes(done, language), total: formatBytes(total, language) });
  const status = record?.status;
  return (
    <div className="flex flex-col gap-1.5 text-[13px]" data-field="data-file-download" data-status={status ?? "idle"}>
      {(status === undefined || status === "done" || status === "failed") && (
        <div className="flex flex-wrap items-center gap-2">
          <input
            className={`${inputClass} min-w-48 flex-1`}
            type="url"
            name={`${downloadKey}-address`}
            aria-label={t("services.download.address", { name: props.label })}
            placeholder={t("services.download.placeholder")}
            autoComplete="off"
            value={address}
            aria-invalid={invalid ? true : undefined}
            onChange={(event) => setAddress(event.target.value)}
          />
          <Button type="button" variant="secondary" data-action="download-start" onClick={start}>
            <Download className="size-3.5" aria-hidden="true" />
            {t("services.download.start")}
          </Button>
        </div>
      )}
      {invalid && (
        <span className="text-xs text-bad" role="alert">
          {t("services.download.invalidAddress")}
        </span>
      )}
      {(status === "running" || status === "paused") && (
        <>
          <span role="status" data-field="download-progress">
            {status === "running"
              ? t("services.download.running", { amount: amount(record!.downloadedBytes, record!.totalBytes) })
              : t("services.download.paused", { amount: amount(record!.downloadedBytes, record!.totalBytes) })}
          </span>
          {record!.totalBytes ? (
            <progress
              className="h-1.5 w-full"
              max={record!.totalBytes}
              value={record!.downloadedBytes}
              aria-label={props.label}
            />
          ) : null}
          <div className="flex flex-wrap items-center gap-2">
            {status === "running" ? (
              <Button type="button" variant="secondary" data-action="download-pause" onClick={pause}>
                <Pause className="size-3.5" aria-hidden="true" />
                {t("services.download.pause")}
              </Button>
            ) : (
              <Button type="button" variant="secondary" data-action="download-resume" onClick={resume}>
                <Play className="size-3.5" aria-hidden="true" />
                {t("services.download.resume")}
              </Button>
            )}
            <Button type="button" variant="danger" data-action="download-cancel" onClick={cancel}>
              <X className="size-3.5" aria-hidden="true" />
              {t("services.download.cancel")}
            </Button>
          </div>
        </>
      )}
      {status === "done" && (
        <span className="text-muted" role="status" data-field="download-done">
          {t("services.download.done", {
            name: record!.placedName ?? "",
            size: formatBytes(record!.downloadedBytes, language),
          })}
        </span>
      )}
      {status === "failed" && (
        <span className="text-bad" role="alert" data-field="download-failed">
          {t("services.download.failed")}
          {developer && record!.failure ? ` ${record!.failure}` : ""}
        </span>
      )}
    </div>
  );
}
