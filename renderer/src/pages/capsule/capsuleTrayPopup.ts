// The capsule page's tray menu wired to the shell: the capsule window is the
// menu's window, moved next to the click and activated, hidden on close.
import { useSyncExternalStore } from "react";
import { hasShellBridge, invoke, listen } from "../../core/bridge";
import { t } from "../../core/i18n/textCatalogue";
import { log } from "../../core/log";
import { installTrayPopup, type TrayActivatedPayload, type TrayPopup } from "./trayPopup";

const capsuleLabel = "capsule";
let installed: TrayPopup | null = null;
// Every subscriber of the page, also those from before the install.
const waiting = new Set<() => void>();

let starting: Promise<void> | null = null;

// Once per page, in the shell only; a failure is logged, the page goes on.
export function startCapsuleTrayPopup(): Promise<void> {
  if (!hasShellBridge()) return Promise.resolve();
  starting ??= install().catch((error: unknown) => log.degraded("[tray] menu listener unavailable", error));
  return starting;
}

async function install(): Promise<void> {
  installed = await installTrayPopup({
    listenActivations: (handler) => listen<TrayActivatedPayload>("tray-icon-activated", (event) => handler(event.payload)),
    listenerReady: () => invoke<number>("trayActivationListenerReady"),
    place: (at, size) =>
      invoke("animateLightWindowPosition", {
        label: capsuleLabel,
        fromX: at.x,
        fromY: at.y,
        toX: at.x,
        toY: at.y,
        width: size.width,
        height: size.height,
        durationMs: 0,
      }).then(() => undefined),
    activate: () => invoke("activateWindow", { label: capsuleLabel }).then(() => undefined),
    hide: () => invoke("hideWindow", { label: capsuleLabel }).then(() => undefined),
    openMain: () => invoke("openMainFromTrayIcon").then(() => undefined),
    quit: () => invoke("quitApp").then(() => undefined),
    failureBody: () => t("tray.popupOpenFailed"),
    notifyOpenFailure: (body, diagnosticId) =>
      invoke("notifyTrayPopupOpenFailure", { body, diagnosticId }).then(() => undefined),
    degraded: (line, error) => log.degraded(line, error),
  });
  const notify = () => {
    for (const listener of waiting) listener();
  };
  installed.subscribe(notify);
  notify();
}

function subscribe(listener: () => void): () => void {
  waiting.add(listener);
  return () => waiting.delete(listener);
}

// The menu while it is open, else null.
export function useTrayPopup(): TrayPopup | null {
  const open = useSyncExternalStore(subscribe, () => installed?.isOpen() ?? false, () => false);
  return open ? installed : null;
}
