// The main window registers every bus command it owns, connects the bus and
// hands the list to the native catalogue.
import { siteIconBusCommands } from "../core/siteIconBus";
import { siteIcons } from "../core/siteIcons";
import { toast } from "sonner";
import { invoke } from "../core/bridge";
import type { CommandBus } from "../core/bus/commandBus";
import { getDb } from "../core/db";
import { tKey } from "../core/i18n/textCatalogue";
import { log } from "../core/log";
import { historyBusCommands } from "../history/historyBusCommands";
import { getOcrCaptureById, getResultsByCapture } from "../history/ocrCaptureHistory";
import { useHistoryViews } from "../history/historyStore";
import { libraryBusCommands } from "../history/libraryBusCommands";
import { libraryContext, missingProviderLabel } from "../history/mainHistory";
import { analyticsBusCommands } from "../observability/analyticsBus";
import { executionBusCommands } from "../pages/translate/executionBusCommands";
import { mainTranslationEngine, reuseHistorySetting } from "../pages/translate/mainTranslationEngine";
import { defaultSetRouting } from "../pages/translate/translateRunner";
import { provideMainDefaultSetServices } from "./defaultSetDirectory";
import { whenMainExtensionRuntime } from "../shared/mainExtensionRuntime";
import { useNavigation } from "../shared/navigationStore";
import { clipboardBusCommands } from "./clipboardBusCommands";
import { mainExtensionBusCommands } from "./extensionBusWiring";
import { ocrBusCommands } from "./ocrBusCommands";
import {
  recognizeImportedImages,
  reRecognizeScreenshot,
  restoreStoredCapture,
  recoverRefusedCapture,
  setAppendMode,
  startScreenshotFromOcrWindow,
} from "./screenshotOcr/screenshotOcrRun";
import {
  cursorLookupBusCommands,
  mainCursorLookupInteractions,
  permissionRecovery,
} from "./cursorLookup/mainCursorLookup";
import { permissionBusCommands } from "./permissionBusCommands";
import { windowBusCommands } from "./windowBusCommands";
import { mainPromptSurface, mainWorkflowEngine } from "./workflows/mainWorkflowEngine";
import { workflowBusCommands } from "./workflows/workflowBusCommands";

// The full show ties the panel to a shortcut and the foreground; where the
// program does not offer it yet, the panel is built on demand and shown plainly.
async function showTranslationPanel(): Promise<void> {
  try {
    await invoke("showTaskWindow", { label: "translation", revealIntent: "in_app_action" });
  } catch (error) {
    log.degraded("[history] the translation panel's full show failed; showing it plainly", error);
    await invoke("ensureSecondaryApplicationWindow", { label: "translation" });
    await invoke("showWindowNoActivate", { label: "translation" });
  }
}

// Brought to the front for a section another window asked for.
async function showMainWindow(): Promise<void> {
  await invoke("showMainWindow", { intent: "in_app_action" });
}

export function registerAllCommands(bus: CommandBus): void {
  provideMainDefaultSetServices();
  bus.registerAll(analyticsBusCommands());
  bus.registerAll(
    windowBusCommands({
      open: (target) => useNavigation.getState().open(target.section, target.subsection, undefined, target.itemId),
      showMainWindow,
      // A message that is a key of the catalogue is shown in the person's language.
      showToast: (message, kind) => void toast[kind](tKey(message)),
    }),
  );
  bus.registerAll(
    clipboardBusCommands({
      read: async () => String((await invoke<unknown>("readClipboard")) ?? ""),
      write: async (text) => {
        await invoke("writeClipboard", { text });
      },
    }),
  );
  bus.registerAll(
    executionBusCommands({
      engine: mainTranslationEngine,
      defaultRouting: async () => {
        await (await whenMainExtensionRuntime())?.bootstrap.catch(() => undefined);
        return defaultSetRouting();
      },
      reuseHistory: reuseHistorySetting,
    }),
  );
  bus.registerAll(mainExtensionBusCommands());
  bus.registerAll(
    historyBusCommands({
      db: getDb,
      bus,
      missingLabel: missingProviderLabel,
      refreshViews: (change) =>
        useHistoryViews.getState().changed(change.reason, change.reason === "added" ? change.id : undefined),
      showTranslationWindow: showTranslationPanel,
      sleep: (ms) => new Promise((done) => setTimeout(done, ms)),
    }),
  );
  bus.registerAll(
    ocrBusCommands({
      reRecognize: reRecognizeScreenshot,
      restoreCapture: restoreStoredCapture,
      captureById: (captureId) => getOcrCaptureById({ db: getDb() }, captureId),
      resultsByCapture: (captureId) =>
        getResultsByCapture({ db: getDb(), log: (line) => log.degraded(line) }, captureId),
      startScreenshot: startScreenshotFromOcrWindow,
      queueImages: recognizeImportedImages,
      setAppendMode,
    }),
  );
  bus.registerAll(
    workflowBusCommands({
      engine: mainWorkflowEngine,
      interactions: mainCursorLookupInteractions,
      surface: mainPromptSurface(),
      degraded: (line, fields) => log.degraded(line, fields),
    }),
  );
  bus.registerAll(cursorLookupBusCommands());
  bus.registerAll(
    permissionBusCommands({
      recovery: permissionRecovery,
      isCurrent: (token) => mainCursorLookupInteractions().isCurrent(token),
      recoverCapture: recoverRefusedCapture,
    }),
  );
  // The icons are fetched on the first ask, not when the bus comes up.
  bus.registerAll(
    siteIconBusCommands({
      acquire: (url) => siteIcons().acquire(url),
      rejectDisplay: (url) => siteIcons().rejectDisplay(url),
    }),
  );
  bus.registerAll(
    libraryBusCommands({
      library: () => libraryContext(),
      bus,
      refreshViews: () => useHistoryViews.getState().libraryChanged(),
      openLibrarySection: async () => {
        useNavigation.getState().open("library");
        await showMainWindow().catch((error: unknown) =>
          log.degraded("[library] main window could not be shown", error),
        );
      },
    }),
  );
}
