// Opening the OCR window with the text read under the pointer: the host is
// prepared and shown under one preparation lease, then the window's bus is
// asked until its new page takes the text.
import type { CommandBus } from "../core/bus/commandBus";
import { invoke } from "../core/bridge";
import { log } from "../core/log";

export const ocrRecognizedTextCommand = "ocr.window.acceptRecognizedText";

const attempts = 40;
const attemptTimeoutMs = 500;
const retryDelayMs = 250;

// Resolves once the window took the text; rejects when it cannot open.
export async function openTextInOcrWindow(bus: CommandBus, fragment: { id: string; text: string }): Promise<void> {
  const lease = await invoke<number>("ensureOcrWindow");
  // The show gives the lease back, whether it shows or fails.
  await invoke("showOcrWindow", { revealIntent: "in_app_action", activityLeaseId: lease });
  for (let attempt = 0; attempt < attempts; attempt += 1) {
    try {
      await bus.execute(ocrRecognizedTextCommand, fragment, { target: "ocr", timeoutMs: attemptTimeoutMs });
      return;
    } catch {
      await new Promise((done) => setTimeout(done, retryDelayMs));
    }
  }
  log.degraded("[ocr-window] the window did not take the text", { fragment: fragment.id });
}

export const ocrScreenshotCaptureCommand = "ocr.window.acceptScreenshotCapture";
// {id, detail}: a screenshot that could not be taken.
export const ocrCaptureFailedCommand = "ocr.window.showCaptureFailure";
// The reason a capture failure carries when OCR is switched off in the settings.
export const ocrDisabledReason = "disabled";

// The OCR window's own state, asked first: it answers once its page is up.
export const ocrWindowStateCommand = "ocr.getState";
// A capture of the OCR history, shown in the OCR window.
export const ocrHistoryRestoreCommand = "ocr.applyHistoryRestore";

// Reading a large picture may take the page a while.
const deliveryTimeoutMs = 20_000;

// Opens the OCR window and hands it a payload through its bus once the
// window's page answers; resolves once the page took it, rejects when the
// window cannot open or never takes it.
export async function deliverToOcrWindow(
  bus: CommandBus,
  command: string,
  payload: Record<string, unknown>,
): Promise<void> {
  const lease = await invoke<number>("ensureOcrWindow");
  await invoke("showOcrWindow", { revealIntent: "in_app_action", activityLeaseId: lease });
  let lastError: unknown;
  for (let attempt = 0; attempt < attempts; attempt += 1) {
    try {
      await bus.execute(ocrWindowStateCommand, {}, { target: "ocr", timeoutMs: attemptTimeoutMs });
      await bus.execute(command, payload, { target: "ocr", timeoutMs: deliveryTimeoutMs });
      return;
    } catch (error) {
      lastError = error;
      await new Promise((done) => setTimeout(done, retryDelayMs));
    }
  }
  throw lastError instanceof Error ? lastError : new Error("the OCR window did not take the capture");
}
