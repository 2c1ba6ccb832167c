// The translation panel's own bus commands: the main window asks for its
// state (that is how it knows the panel is there) and hands it restored
// history records; the capsule hands it the text a user selected, and any
// window may hand it a text to translate.
import type { BusCommandDefinition } from "../../core/bus/commandBus";
import { acceptCapturedFragment, applyRestoredCard, applyRestoredEntry, panelSnapshot } from "./translationPanelState";

export function panelBusCommands(): BusCommandDefinition[] {
  return [
    { id: "translate.panel.getState", senders: ["main"], sensitive: true, run: () => panelSnapshot() },
    { id: "history.applyRestoredEntry", senders: ["main"], run: (args) => applyRestoredEntry(args) },
    { id: "history.applyRestoredCard", senders: ["main"], run: (args) => applyRestoredCard(args) },
    // A text another window asks the panel to translate: each ask is a run of its own.
    {
      id: "translate.panel.translateText",
      senders: ["main", "capsule", "ocr"],
      run: (args) => {
        const text = args && typeof args === "object" ? (args as Record<string, unknown>).text : undefined;
        if (typeof text !== "string") throw new Error("translate.panel.translateText requires text");
        return acceptCapturedFragment({ id: crypto.randomUUID(), text });
      },
    },
    {
      id: "translate.panel.acceptCapturedFragment",
      senders: ["capsule", "main"],
      run: (args) => acceptCapturedFragment(args),
    },
  ];
}
