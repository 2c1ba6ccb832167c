// The bus of a window that is a target of the main window's commands (the
// translation panel and the capsule): it is named after its window and hears
// the main window's history and library notices.
import { commandBus, initCommandBus, initCrossWindow } from "../core/bus/windowBus";
import { type ErrorContext, reportError } from "../core/errors";
import { listenForHistoryNotices } from "./historyBusCommands";
import { useHistoryViews } from "./historyStore";
import { listenForLibraryNotices } from "./libraryBusCommands";

export async function bootstrapTargetWindowCommandBus(target: "translation" | "capsule" | "ocr"): Promise<void> {
  const bus = initCommandBus(target);
  listenForHistoryNotices(bus, (change) =>
    useHistoryViews.getState().changed(change.reason, change.reason === "added" ? change.id : undefined),
  );
  listenForLibraryNotices(bus, () => useHistoryViews.getState().libraryChanged());
  await initCrossWindow();
}

export const targetWindowBootstrapFailure: ErrorContext = {
  event: "[app.renderer.failed]",
  operation: "renderer-bootstrap",
  owner: "target-window-bootstrap",
  reason: "initialization_failed",
  stage: "command-bus",
};

// A target window whose bus did not start reports it once; its page runs on
// without the main window's commands.
export function reportTargetWindowBootstrapFailure(
  error: unknown,
  report: (error: unknown, context: ErrorContext) => unknown = reportError,
): void {
  report(error, targetWindowBootstrapFailure);
}

export async function startCapsuleCommandBus(): Promise<void> {
  await bootstrapTargetWindowCommandBus("capsule").catch((error: unknown) => reportTargetWindowBootstrapFailure(error));
}

export { commandBus };
