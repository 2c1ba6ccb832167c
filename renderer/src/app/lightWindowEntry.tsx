import "./styles.css";
import { createRoot } from "react-dom/client";
import { hasShellBridge, invoke } from "../core/bridge";
import { reportError } from "../core/errors";
import { rendererIdentity } from "../core/identity";
import { initializeNativeLogLevel, log } from "../core/log";
import { installGlobalPageBehaviour } from "../core/pageBehaviour";
import { createReadinessCoordinator } from "../core/readiness";
import { resolveRoute } from "../core/route";
import { stepLog, timedStep } from "../core/startupTiming";
import { initLocalStore, initStore } from "../core/stores";
import { installAppearance } from "./appearance";
import { loadPageModule } from "../pages/pageModules";
import { AppRoot } from "./AppRoot";
import { languageOfSetting, setUiLanguage, systemUiLanguages } from "../core/i18n/textCatalogue";
import { initAppUiLanguageFromStore } from "../core/i18n/uiLanguageSetting";
import { startCapsuleCommandBus } from "../history/targetWindowBus";
import { capsuleBusCommands, startCapsuleTriggerIntake, useCapsule } from "../pages/capsule/capsuleSession";
import { commandBus, hasCommandBus } from "../core/bus/windowBus";
import { attachLiveTranslation } from "../shared/liveTranslation";
import { startHiddenNotification } from "./startTexts";
import { capsuleBootstrapFailure } from "./capsuleBootstrapFailure";
import { installRuntimeFailureNotice } from "./runtimeFailureNotice";

// The light page: the capsule with its two stores, or the region
// translation toolbar, which opens no store at all.
export async function startLightWindow(): Promise<void> {
  installGlobalPageBehaviour();
  installRuntimeFailureNotice();
  stepLog("entry", `main-light.tsx ${window.location.pathname}${window.location.search}`);
  const route = resolveRoute("light", window.location.pathname, window.location.search);
  void rendererIdentity().catch(() => {});
  const inShell = hasShellBridge();
  const readiness = createReadinessCoordinator(route.windowFlag, startHiddenNotification, (line, error) =>
    log.degraded(line, error),
  );
  const pageProps: Record<string, unknown> = {};

  if (inShell && route.page === "capsule") {
    // Showing or clicking the capsule must never take the foreground from the
    // person's window; this also installs its focus boundary.
    void invoke("setWindowNoActivate", { label: "capsule", capsuleFocusTransition: null }).catch((error: unknown) =>
      log.degraded("[capsule-bootstrap] no-activate style unavailable", error),
    );
    try {
      await timedStep("light:settings-store", initStore);
      await timedStep("light:local-store", initLocalStore);
      await timedStep("light:language", initAppUiLanguageFromStore).catch((error: unknown) =>
        log.degraded("[i18n] interface language unavailable", error),
      );
      await timedStep("light:observability", initializeNativeLogLevel);
      // The capsule's surfaces draw their own cards: the page stays opaque under them.
      installAppearance({ backdrop: null, skipWindowBackgroundOpacity: true });
    } catch (error) {
      const { diagnosticId } = reportError(error, capsuleBootstrapFailure);
      const bootstrapFailure = { diagnosticId, cause: error instanceof Error ? error.message : String(error) };
      pageProps.bootstrapFailure = bootstrapFailure;
      useCapsule.setState({ bootstrapFailure });
      // The notice draws its own card on a see-through window.
      void invoke("makeWebviewTransparent").catch((transparentError: unknown) =>
        log.degraded("[capsule-bootstrap] transparent webview unavailable", transparentError),
      );
    }
  }

  // The toolbar and a capsule without settings speak the system's language.
  if (route.page !== "capsule" || pageProps.bootstrapFailure) {
    await setUiLanguage(languageOfSetting(undefined, systemUiLanguages())).catch(() => {});
  }
  if (inShell && route.page === "capsule") {
    await startCapsuleCommandBus();
    if (hasCommandBus()) {
      commandBus().registerAll(capsuleBusCommands());
      attachLiveTranslation(commandBus());
    }
    // Heard before the page says it is ready, which is when staged triggers come.
    await startCapsuleTriggerIntake().catch((error: unknown) =>
      log.degraded("[capsule-bootstrap] trigger intake unavailable", error),
    );
  }

  const container = document.getElementById("root");
  if (!container) throw new Error("the page has no #root element");
  // An early failure owns the window; the page does not draw over it.
  if (document.querySelector("[data-pre-mount-fatal]")) return;
  await timedStep(`page:${route.page}`, () => loadPageModule(route.page));
  createRoot(container).render(
    <AppRoot
      route={route}
      readiness={readiness}
      pageProps={pageProps}
      onMounted={() => {
        if (inShell && route.page !== "region-translation-toolbar") void readiness.reportSurfaceReady();
      }}
    />,
  );
}
