import "./styles.css";
import { createRoot } from "react-dom/client";
import { emit, hasShellBridge, invoke, invokePlugin, listen } from "../core/bridge";
import { startMainHeartbeats } from "../core/heartbeat";
import { rendererIdentity } from "../core/identity";
import { initializeNativeLogLevel, log } from "../core/log";
import { isDbInitialized } from "../core/db";
import { mainDataFileDownloads } from "../extensions/data_files/mainDataFileDownloads";
import { installGlobalPageBehaviour } from "../core/pageBehaviour";
import { createReadinessCoordinator } from "../core/readiness";
import { resolveRoute, type Route } from "../core/route";
import { sinceBootMs, stepLog, timedStep } from "../core/startupTiming";
import { loadPageModule, setupTranslationEvents, targetBusStarters } from "../pages/pageModules";
import { useNavigation } from "../shared/navigationStore";
import { AppRoot } from "./AppRoot";
import { openClientDatabase } from "./clientDatabaseBoot";
import { criticalStorageOwners, openCriticalStoresWithRecovery } from "./criticalStorage";
import { upgradeAcceptanceReports } from "./upgradeAcceptanceReports";
import { startHiddenNotification } from "./startTexts";
import { abandonMainExtensionRuntime, expectMainExtensionRuntime } from "../shared/mainExtensionRuntime";
import { initAppUiLanguageFromStore } from "../core/i18n/uiLanguageSetting";
import { installMainCapsuleHooksConfig } from "./capsuleHooksConfig";
import { installSelectionInstantTranslationRuntime } from "./selectionInstantTranslation";
import { installAppearance } from "./appearance";
import { resolveBackdropMode } from "./backdropMode";
import { installPopupPositionLock } from "./popupPositionLock";
import { extensionStartFailedLine } from "./extensionStartLines";
import { installRuntimeFailureNotice } from "./runtimeFailureNotice";
import { localStore } from "../core/stores";
import { connectRunModeAnalytics, runModeController } from "../shared/runMode/runModeRuntime";

async function applicationVersion(): Promise<string> {
  try {
    const version = await invokePlugin<unknown>("plugin:app|version");
    return typeof version === "string" && version !== "" ? version : "unknown";
  } catch {
    return "unknown";
  }
}

// The main window owns the bus commands: it registers them, connects the bus,
// answers every ping of the cross-window bus, says once that it is there, and
// lists its commands in the native catalogue.
async function initMainCommandBus(): Promise<void> {
  const { initCommandBus, initCrossWindow, syncCommandsToNative } = await import("../core/bus/windowBus");
  const { registerAllCommands } = await import("./mainBusCommands");
  registerAllCommands(initCommandBus("main"));
  // The engine follows the person's stored workflows from now on, and pages can run them.
  const [{ mainWorkflowEngine }, { initializeExecutableRegistry }] = await Promise.all([
    import("./workflows/mainWorkflowEngine"),
    import("./workflows/executableRegistryBoot"),
  ]);
  await initializeExecutableRegistry(mainWorkflowEngine);
  await initCrossWindow();
  await listen("command-bus:ping", () => void emit("command-bus:main-ready").catch(() => {}));
  await emit("command-bus:main-ready");
  startMainHeartbeats();
  await syncCommandsToNative().catch((error: unknown) =>
    log.expectedSkip("[command-bus] native catalogue sync failed", error),
  );
}

// After the first mount, with their modules (the first page needs neither): a
// region translation the page ran before it was reloaded ends before any
// shortcut can start a new one.
async function installShortcuts(): Promise<void> {
  try {
    const { endRegionTranslationLeftBehind } = await import("./regionTranslation/regionTranslationStart");
    void endRegionTranslationLeftBehind();
  } catch (error) {
    log.degraded("[region-translation.start] ending the session left behind failed:", error);
  }
  await timedStep("shortcuts:initialize", async () => {
    const { installShortcutManager } = await import("./shortcuts/shortcutRuntime");
    await installShortcutManager();
  }).catch((error: unknown) => log.degraded("[shortcuts] the shortcut manager did not start", error));
}

// Deferred until the main window has drawn: the extension runtime (a new
// user's keyless services exist before the built-ins register; pages wait on
// its installation), the action router and the observability (which fetches
// nothing without consent).
async function startAfterFirstMount(): Promise<void> {
  try {
    const { createFirstRunDefaultInstances, startMainExtensionRuntime } = await import("./extensionRuntimeBoot");
    await timedStep("extensions:first-run-defaults", createFirstRunDefaultInstances).catch((error: unknown) =>
      log.degraded("[extensions] first-run default instances failed", error),
    );
    startMainExtensionRuntime();
  } catch (error) {
    abandonMainExtensionRuntime();
    log.terminalFailure(extensionStartFailedLine, error);
  }
  const { installPackageFileIntake } = await import("./extensionPackagesBoot");
  await installPackageFileIntake().catch((error: unknown) =>
    log.degraded("[extensions] opened package files unavailable", error),
  );
  const { installMainRevealAnswers } = await import("./singleInstanceReveal");
  await installMainRevealAnswers().catch((error: unknown) =>
    log.degraded("[single-instance] reveal answers unavailable", error),
  );
  const { installMainDeepLinkIntake } = await import("./deepLinkIntake");
  await installMainDeepLinkIntake().catch((error: unknown) => log.degraded("[deep-link] intake unavailable", error));
  const { installMainApplicationActionRouter } = await import("./actions/mainActionRouter");
  const { installRouterAtBoot } = await import("./actions/routerBootStep");
  await installRouterAtBoot(installMainApplicationActionRouter, {
    degraded: (line, error) => log.degraded(line, error),
    showPreMountFailure: (stage, cause) => window.__showPreMountFailure?.(stage, cause),
  });
  // The capsule's page listens for the tray icon and shows its menu. The
  // translation panel is made after it, hidden, so the first capsule action
  // shows it as quickly as the later ones.
  void invoke("prewarmSecondaryApplicationWindow", { label: "capsule" })
    .catch((error: unknown) => log.degraded("[tray] capsule window unavailable", error))
    .then(() => invoke("prewarmSecondaryApplicationWindow", { label: "translation" }))
    .catch((error: unknown) => log.degraded("[translation] panel prewarm failed", error));
  const { recoverMainHistoryAfterStartup } = await import("./historyStartup");
  await recoverMainHistoryAfterStartup();
  const { initAnalytics } = await import("../observability/observability");
  await initAnalytics().catch((error: unknown) =>
    log.degraded("[observability] renderer initialization failed", error),
  );
  const { trackAnalyticsEvent } = await import("../observability/analyticsBus");
  connectRunModeAnalytics(trackAnalyticsEvent);
  const { installSectionScreenViews } = await import("./screenViews");
  installSectionScreenViews();
  // Last, so that it competes with none of the above.
  const { startStartupPrewarm } = await import("./startupPrewarm");
  await startStartupPrewarm(useNavigation.getState().section);
}

// The index page's application: the stores and database its window needs,
// then the routed page, then the readiness reports.
export async function startMainApplication(options: { upgradeAcceptance?: boolean } = {}): Promise<void> {
  installGlobalPageBehaviour();
  installRuntimeFailureNotice();
  stepLog("module", `static imports resolved in ${sinceBootMs()}ms`);
  stepLog("entry", `main.tsx ${window.location.pathname}${window.location.search}`);
  const route: Route = resolveRoute("index", window.location.pathname, window.location.search);
  const isMain = route.windowFlag === "main";
  // The page's module arrives while the stores open; it is awaited before the render.
  const pageLoad = loadPageModule(route.page);
  pageLoad.catch(() => {});
  void rendererIdentity().catch(() => {});
  const inShell = hasShellBridge();
  const acceptance = inShell && isMain && options.upgradeAcceptance ? upgradeAcceptanceReports() : undefined;

  // Nothing orders this read: it is asked now and answers while the run mode settles.
  const version = inShell && isMain ? applicationVersion() : undefined;
  if (inShell) {
    void initializeNativeLogLevel().catch((error: unknown) =>
      log.degraded("[logging] native level unavailable", error),
    );
    // The native side settles the run mode before any page runs; a main page
    // that finds it unsettled does not start.
    if (isMain && !options.upgradeAcceptance) {
      // A local store that does not open waits on the storage screen and its
      // retry, as the other stores do, rather than ending the start.
      await timedStep("run-mode:local-store", async () => {
        await openCriticalStoresWithRecovery(["local"]);
        if (!localStore.isOpen())
          throw new Error("local store remained unavailable before Windows run-mode activation");
      });
      await timedStep("run-mode:activate", () => runModeController().activateAtStartup());
    }
    if (version) await openClientDatabase(await version, acceptance);
  }

  const readiness = createReadinessCoordinator(route.windowFlag, startHiddenNotification, (line, error) =>
    log.degraded(line, error),
  );

  // The store modules are part of the entry; the step marks when they are there.
  await timedStep("stores:module-imports", () =>
    Promise.all([import("../core/stores"), import("../core/i18n/textCatalogue"), import("../core/settingsSchema")]),
  );
  if (inShell && route.windowFlag !== "none" && route.windowFlag !== "toolbar") {
    await openCriticalStoresWithRecovery(criticalStorageOwners(route.windowFlag), acceptance);
  }
  if (inShell && route.windowFlag !== "none" && route.windowFlag !== "toolbar") {
    const backdrop = await timedStep("window:backdrop", () =>
      resolveBackdropMode(route.windowFlag, {
        read: () => invoke("getWindowsBackdropMode"),
        degraded: (line) => log.degraded(line),
      }),
    );
    await timedStep("language:initialize", () => initAppUiLanguageFromStore()).catch((error: unknown) =>
      log.degraded("[i18n] interface language unavailable", error),
    );
    installAppearance({ backdrop, skipWindowBackgroundOpacity: route.windowFlag === "capsule" });
  }
  // The hooks capture nothing until they have the capsule settings.
  if (inShell && isMain) await timedStep("capsule:hooks-config", installMainCapsuleHooksConfig);
  // Instant translation is off on the native side until it has these settings.
  if (inShell && isMain) await timedStep("selection:instant-translation", installSelectionInstantTranslationRuntime);
  // A paused data-file download of the last run is known before any form asks for it.
  if (inShell && isMain) await timedStep("extension-files:initialize", () => mainDataFileDownloads().load());
  if (inShell && isMain && !isDbInitialized()) throw new Error("sqlite storage remained unavailable");
  if (inShell && isMain) await timedStep("storage:ready", () => invoke("storageReady"));
  if (inShell && isMain) expectMainExtensionRuntime();

  installPopupPositionLock();
  if (inShell && route.windowFlag === "translation") {
    await setupTranslationEvents().catch((error: unknown) =>
      log.degraded("Failed to setup translation events:", error),
    );
  }
  const container = document.getElementById("root");
  if (!container) throw new Error("the page has no #root element");
  // An early failure owns the window; the page does not draw over it.
  if (document.querySelector("[data-pre-mount-fatal]")) return;
  const loadPage = timedStep(`page:${route.page}`, () => pageLoad);
  await loadPage;
  // A target of the main window's commands has its bus before its first render.
  if (inShell && (route.windowFlag === "translation" || route.windowFlag === "ocr")) {
    const page = route.windowFlag;
    await timedStep("command-bus:target-bootstrap", () => targetBusStarters[page]());
  }
  createRoot(container).render(
    <AppRoot
      route={route}
      readiness={readiness}
      onContentError={(error) => {
        if (!isMain) return;
        void invoke("applicationActionStartupFailed", { cause: `${String(error)}\nstage=react-content-mount` }).catch(
          () => {},
        );
      }}
      onMounted={() => {
        if (!inShell) return;
        const reported = readiness.reportSurfaceReady();
        if (!isMain) return;
        // The work after the first mount waits for the readiness reports, so
        // that its modules (the extension runtime's among them) are not
        // compiled while the reports wait for the page.
        void reported.then(() => {
          void initMainCommandBus().catch((error: unknown) =>
            log.degraded("Command bus initialization failed:", error),
          );
          void installShortcuts();
          void startAfterFirstMount();
        });
      }}
    />,
  );
}
