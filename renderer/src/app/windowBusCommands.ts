// Other windows ask the main window to open one of its sections (the
// translation panel's settings button); the main window comes to the front.
import type { BusCommandDefinition } from "../core/bus/commandBus";
import { destinationSections, type DestinationTarget } from "../shared/navigationStore";

export interface WindowBusDeps {
  open(target: DestinationTarget): void;
  showMainWindow(): Promise<void>;
}

const openers: Readonly<Record<string, DestinationTarget>> = {
  openSettings: destinationSections.settings!,
  openTranslationSettings: { section: "settings", subsection: "translation-defaults" },
  openHistoryPage: destinationSections.history!,
  openOcrSettings: destinationSections.ocr!,
};

const otherWindows = ["translation", "capsule", "ocr"] as const;

export function windowBusCommands(deps: WindowBusDeps): BusCommandDefinition[] {
  return Object.entries(openers).map(([name, target]) => ({
    id: `window.${name}`,
    senders: otherWindows,
    descriptionKey: `commands.window.${name}`,
    run: async () => {
      deps.open(target);
      await deps.showMainWindow();
      return null;
    },
  }));
}
