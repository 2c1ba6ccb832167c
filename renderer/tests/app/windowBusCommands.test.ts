import { describe, expect, it } from "vitest";
import { windowBusCommands } from "../../src/app/windowBusCommands";
import type { DestinationTarget } from "../../src/shared/navigationStore";

describe("window bus commands", () => {
  it.each([
    { id: "window.openSettings", target: { section: "settings" } },
    { id: "window.openTranslationSettings", target: { section: "settings", subsection: "translation-defaults" } },
    { id: "window.openHistoryPage", target: { section: "history" } },
    { id: "window.openOcrSettings", target: { section: "translate", subsection: "services" } },
  ])("$id opens its section in the main window and brings the window forward", async ({ id, target }) => {
    const steps: string[] = [];
    let opened: DestinationTarget | undefined;
    const commands = windowBusCommands({
      open: (where) => {
        opened = where;
        steps.push("open");
      },
      showMainWindow: async () => void steps.push("show"),
    });
    const command = commands.find((candidate) => candidate.id === id)!;
    expect(command.senders).toEqual(["translation", "capsule", "ocr"]);
    await expect(command.run({}, { sender: "translation" })).resolves.toBeNull();
    expect(opened).toEqual(target);
    expect(steps).toEqual(["open", "show"]);
  });
});
