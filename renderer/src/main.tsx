import { hasShellBridge, invoke } from "./core/bridge";
import { log } from "./core/log";
import { loadModule } from "./core/moduleLoader";
import { resolveRoute } from "./core/route";
import { timedStep } from "./core/startupTiming";

const networkDisabled = "upgrade_acceptance_network_disabled";

// Stands in for the network constructors: `new` on it throws.
function refuseConstruction(): never {
  throw new TypeError(networkDisabled);
}

// Under upgrade acceptance the page may not reach the network at all.
function disableNetwork(): void {
  const lock = (name: string, value: unknown) =>
    Object.defineProperty(window, name, { value, configurable: false, writable: false });
  lock("fetch", () => Promise.reject(new TypeError(networkDisabled)));
  lock("XMLHttpRequest", refuseConstruction);
  lock("WebSocket", refuseConstruction);
  lock("EventSource", refuseConstruction);
  Object.defineProperty(navigator, "sendBeacon", { value: () => false, configurable: false, writable: false });
}

let acceptanceActive = false;

async function start(): Promise<void> {
  if (hasShellBridge()) {
    await timedStep("entry:upgrade-acceptance-prepare", async () => {
      if (resolveRoute("index", location.pathname, location.search).windowFlag !== "main") return;
      acceptanceActive = (await invoke<boolean>("upgradeAcceptanceActive")) === true;
      if (acceptanceActive) disableNetwork();
    });
  }
  const { startMainApplication } = await loadModule("main-app", () => import("./app/mainApp"));
  await startMainApplication({ upgradeAcceptance: acceptanceActive });
}

start().catch((error: unknown) => {
  window.__showPreMountFailure?.("renderer_entry", error);
  if (acceptanceActive) {
    void invoke("upgradeAcceptanceStartupFailed", {
      failureCode: "upgrade_acceptance_renderer_bootstrap_failed",
      detail: String(error),
    }).catch(() => {});
  }
  log.terminalFailure("[bootstrap:entry] failed", error);
});
