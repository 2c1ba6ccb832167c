// The main window registers every bus command it owns, connects the bus and
// hands the list to the native catalogue.
import { invoke } from "../core/bridge";
import type { CommandBus } from "../core/bus/commandBus";
import { getDb } from "../core/db";
import { log } from "../core/log";
import { historyBusCommands } from "../history/historyBusCommands";
import { useHistoryViews } from "../history/historyStore";
import { libraryBusCommands } from "../history/libraryBusCommands";
import { libraryContext, missingProviderLabel } from "../history/mainHistory";
import { useNavigation } from "../shared/navigationStore";

export function registerAllCommands(bus: CommandBus): void {
  bus.registerAll(
    historyBusCommands({
      db: getDb,
      bus,
      missingLabel: missingProviderLabel,
      refreshViews: (change) => useHistoryViews.getState().changed(change.reason, change.reason === "added" ? change.id : undefined),
      showTranslationWindow: async () => {
        await invoke("showTaskWindow", { label: "translation", revealIntent: "in_app_action" });
      },
      sleep: (ms) => new Promise((done) => setTimeout(done, ms)),
    }),
  );
  bus.registerAll(
    libraryBusCommands({
      library: () => libraryContext(),
      bus,
      refreshViews: () => useHistoryViews.getState().libraryChanged(),
      openLibrarySection: async () => {
        useNavigation.getState().open("library");
        await invoke("showMainWindow", { intent: "in_app_action" }).catch((error: unknown) => log.degraded("[library] main window could not be shown", error));
      },
    }),
  );
}
