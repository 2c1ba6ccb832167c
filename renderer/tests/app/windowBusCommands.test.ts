import { describe, expect, it } from "vitest";
import { type ToastKind, windowBusCommands } from "../../src/app/windowBusCommands";
import type { DestinationTarget } from "../../src/shared/navigationStore";

function harness() {
  const steps: string[] = [];
  const toasts: { message: string; kind: ToastKind }[] = [];
  let opened: DestinationTarget | undefined;
  const commands = windowBusCommands({
    open: (where) => {
      opened = where;
      steps.push("open");
    },
    showMainWindow: async () => void steps.push("show"),
    showToast: (message, kind) => void toasts.push({ message, kind }),
  });
  const command = (id: string) => commands.find((candidate) => candidate.id === id)!;
  return { steps, toasts, opened: () => opened, command };
}

const services = { section: "translate", subsection: "services" };

describe("window bus commands", () => {
  it.each([
    { id: "window.openSettings", target: { section: "settings" } },
    { id: "window.openTranslationSettings", target: { section: "settings", subsection: "translation-defaults" } },
    { id: "window.openDefaultServices", target: { section: "settings", subsection: "default-services" } },
    { id: "window.openHistoryPage", target: { section: "history" } },
    { id: "window.openOcrSettings", target: services },
    { id: "window.openExtensionSettings", target: services },
    { id: "window.openExtensionDetails", target: services },
    { id: "window.openInstalledExtensionCapabilityFilter", target: services },
    { id: "window.openExtensionDiscovery", target: { section: "extensions" } },
    { id: "window.openWorkflowSettings", target: { section: "workflows" } },
  ])("$id opens its section in the main window and brings the window forward", async ({ id, target }) => {
    const { steps, opened, command } = harness();
    expect(command(id).senders).toEqual(["translation", "capsule", "ocr"]);
    await expect(command(id).run({}, { sender: "translation" })).resolves.toBeNull();
    expect(opened()).toEqual(target);
    expect(steps).toEqual(["open", "show"]);
  });

  it.each([
    { args: { runId: "run-7" }, target: { section: "workflows", itemId: "run-7" } },
    { args: { runId: " run-7 " }, target: { section: "workflows", itemId: "run-7" } },
    { args: { runId: "" }, error: "window.openWorkflowHistorySource requires runId" },
    { args: { runId: 7 }, error: "window.openWorkflowHistorySource requires runId" },
    { args: null, error: "window.openWorkflowHistorySource requires runId" },
  ])("window.openWorkflowHistorySource with $args", async ({ args, target, error }) => {
    const { steps, opened, command } = harness();
    const run = async () => command("window.openWorkflowHistorySource").run(args, { sender: "translation" });
    if (error) {
      await expect(run()).rejects.toThrow(error);
      expect(steps).toEqual([]);
      return;
    }
    await expect(run()).resolves.toBeNull();
    // The Workflows page, opening that run, in the window brought forward.
    expect(opened()).toEqual(target);
    expect(steps).toEqual(["open", "show"]);
  });

  it.each([
    { args: { message: "Copied" }, shown: { message: "Copied", kind: "info" } },
    { args: { message: " Saved ", kind: "success" }, shown: { message: "Saved", kind: "success" } },
    { args: { message: "Could not copy", kind: "error" }, shown: { message: "Could not copy", kind: "error" } },
    { args: { message: "" }, error: "window.showToast requires a message" },
    { args: { message: 3 }, error: "window.showToast requires a message" },
    { args: null, error: "window.showToast requires a message" },
    { args: { message: "x", kind: "loud" }, error: "window.showToast received an unknown kind: loud" },
  ])("window.showToast with $args", async ({ args, shown, error }) => {
    const { toasts, steps, command } = harness();
    const run = async () => command("window.showToast").run(args, { sender: "capsule" });
    if (error) {
      await expect(run()).rejects.toThrow(error);
      expect(toasts).toEqual([]);
    } else {
      await expect(run()).resolves.toBeNull();
      expect(toasts).toEqual([shown]);
    }
    // A notice does not pull the main window forward.
    expect(steps).toEqual([]);
  });
});
