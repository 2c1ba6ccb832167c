import type { LogFacade } from "../core/logFacade";

export const extensionStartFailedLine = "Failed to load bundled extensions:";

// The main window's deferred start-up chain: the built-in and installed
// extensions registered, the OCR services (the system's engine and the
// extensions' OCR capabilities) made ready, then the end of the chain; or
// where it failed.
export async function logExtensionStart(
  bootstrap: Promise<unknown>,
  lines: Pick<LogFacade, "step" | "terminalFailure">,
  initializeOcrRegistry: () => Promise<unknown> = async () => undefined,
): Promise<void> {
  try {
    await bootstrap;
    lines.step("bundled and external extensions loaded");
    await initializeOcrRegistry();
    lines.step("OCR registry initialized");
    lines.step("all deferred init done");
  } catch (error) {
    lines.terminalFailure(extensionStartFailedLine, error);
  }
}
