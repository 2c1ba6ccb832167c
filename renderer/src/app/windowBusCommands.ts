// Other windows ask the main window to open one of its sections (the
// translation panel's settings button), the workflow run a record came
// from, or to tell the person something; the main window comes to the front
// for a section.
import type { BusCommandDefinition } from "../core/bus/commandBus";
import { destinationSections, type DestinationTarget } from "../shared/navigationStore";

export type ToastKind = "success" | "info" | "warning" | "error";

export interface WindowBusDeps {
  open(target: DestinationTarget): void;
  showMainWindow(): Promise<void>;
  showToast(message: string, kind: ToastKind): void;
}

// Extensions are set up where the translation services are.
const servicesSection: DestinationTarget = { section: "translate", subsection: "services" };

const openers: Readonly<Record<string, DestinationTarget>> = {
  openSettings: destinationSections.settings!,
  openTranslationSettings: { section: "settings", subsection: "translation-defaults" },
  // The panel's service header: which services a text goes to.
  openDefaultServices: { section: "settings", subsection: "default-services" },
  openHistoryPage: destinationSections.history!,
  openOcrSettings: destinationSections.ocr!,
  openExtensionSettings: servicesSection,
  openExtensionDetails: servicesSection,
  openInstalledExtensionCapabilityFilter: servicesSection,
  // New extensions are found and installed on the Extensions page.
  openExtensionDiscovery: { section: "extensions" },
  // The program's workflows are listed with their runs there.
  openWorkflowSettings: { section: "workflows" },
};

const otherWindows = ["translation", "capsule", "ocr"] as const;
const toastKinds: readonly ToastKind[] = ["success", "info", "warning", "error"];

function toastArgs(args: unknown): { message: string; kind: ToastKind } {
  const record = (args && typeof args === "object" ? args : {}) as Record<string, unknown>;
  const message = typeof record.message === "string" ? record.message.trim() : "";
  if (!message) throw new Error("window.showToast requires a message");
  const kind = record.kind === undefined ? "info" : record.kind;
  if (!toastKinds.includes(kind as ToastKind))
    throw new Error(`window.showToast received an unknown kind: ${String(kind)}`);
  return { message, kind: kind as ToastKind };
}

function runIdOf(args: unknown): string {
  const record = (args && typeof args === "object" ? args : {}) as Record<string, unknown>;
  const runId = typeof record.runId === "string" ? record.runId.trim() : "";
  if (!runId) throw new Error("window.openWorkflowHistorySource requires runId");
  return runId;
}

export function windowBusCommands(deps: WindowBusDeps): BusCommandDefinition[] {
  const opening: BusCommandDefinition[] = Object.entries(openers).map(([name, target]) => ({
    id: `window.${name}`,
    senders: otherWindows,
    descriptionKey: `commands.window.${name}`,
    run: async () => {
      deps.open(target);
      await deps.showMainWindow();
      return null;
    },
  }));
  return [
    ...opening,
    {
      // The Workflows page with the run open, its steps shown.
      id: "window.openWorkflowHistorySource",
      senders: otherWindows,
      descriptionKey: "commands.window.openWorkflowHistorySource",
      run: async (args) => {
        deps.open({ section: "workflows", itemId: runIdOf(args) });
        await deps.showMainWindow();
        return null;
      },
    },
    {
      id: "window.showToast",
      senders: otherWindows,
      descriptionKey: "commands.window.showToast",
      run: (args) => {
        const { message, kind } = toastArgs(args);
        deps.showToast(message, kind);
        return null;
      },
    },
  ];
}
