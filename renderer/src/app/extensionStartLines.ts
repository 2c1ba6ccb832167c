import type { LogFacade } from "../core/logFacade";

export const extensionStartFailedLine = "Failed to load bundled extensions:";

// The main window's deferred start-up chain: the built-in and installed
// extensions registered, then the end of the chain; or where it failed.
export function logExtensionStart(
  bootstrap: Promise<unknown>,
  lines: Pick<LogFacade, "step" | "terminalFailure">,
): Promise<void> {
  return bootstrap.then(
    () => {
      lines.step("bundled and external extensions loaded");
      lines.step("all deferred init done");
    },
    (error: unknown) => lines.terminalFailure(extensionStartFailedLine, error),
  );
}
