// The main window's side of installed extensions: loaded after the built-ins
// (with the left-overs of interrupted installs cleared first), and package
// files opened with the program or dropped on the window handed to the
// extensions page for review.
import { toast } from "sonner";
import { invoke, listen } from "../core/bridge";
import { currentUiLanguage, t } from "../core/i18n/textCatalogue";
import { log } from "../core/log";
import type { InstalledHost } from "../extensions/packages/installedExtensions";
import { loadInstalledExtensions, setInstalledHost } from "../extensions/packages/installedExtensions";
import { filesOfBatches, requestInstall } from "../extensions/packages/installRequests";
import { startPeriodicUpdateChecks } from "../extensions/packages/mainUpdateChecks";
import type { ExtensionRuntime } from "../extensions/runtime/extensionRuntime";
import { useNavigation } from "../shared/navigationStore";

let host: InstalledHost | undefined;

export function installedHostOf(runtime: ExtensionRuntime): InstalledHost {
  host ??= {
    runtime,
    uiLanguage: currentUiLanguage,
    log: {
      step: (line) => log.step(line),
      degraded: (line, detail) => log.degraded(line, detail ?? ""),
      safetyRejected: (line) => log.safetyRejected(line),
    },
    warn: (key) => void toast.warning(t(key), { description: t("extensions.missingFiles.action") }),
  };
  setInstalledHost(host);
  return host;
}

export function loadMainInstalledExtensions(runtime: ExtensionRuntime): Promise<void> {
  return loadInstalledExtensions(installedHostOf(runtime)).then(startPeriodicUpdateChecks, (error: unknown) => {
    log.degraded("[extensions] installed extensions not loaded", error);
    toast.error(t("extensions.failure.install_recovery_required"), {
      description: t("extensions.failure.install_recovery_required.action"),
    });
  });
}

function deliver(files: string[], reveal: boolean): void {
  if (files.length === 0) return;
  requestInstall(files);
  useNavigation.getState().open("extensions");
  if (reveal)
    void invoke("showMainWindow", { intent: "in_app_action" }).catch((error: unknown) =>
      log.degraded("[extensions] main window not shown for opened packages", error),
    );
}

// Batches queued before the page listened are taken once; later ones are announced.
export async function installPackageFileIntake(): Promise<void> {
  await listen<unknown>("extension:open-install-files", (event) => {
    const { files, revealByRenderer } = filesOfBatches(event.payload);
    deliver(files, revealByRenderer);
  });
  await listen<{ files?: unknown }>("extension:dropped-install-files", (event) => {
    const files = Array.isArray(event.payload?.files)
      ? event.payload.files.filter((file): file is string => typeof file === "string")
      : [];
    deliver(files, false);
  });
  const pending = await invoke<unknown>("extensionTakePendingInstallFiles");
  const { files, revealByRenderer } = filesOfBatches(pending);
  deliver(files, revealByRenderer);
}
