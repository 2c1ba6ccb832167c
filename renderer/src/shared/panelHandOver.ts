// Handing text to the translation panel over the window bus. The panel's
// window may have just been made, so its bus is asked until it answers.
import type { CommandBus } from "../core/bus/commandBus";
import { log } from "../core/log";

export const panelFragmentCommand = "translate.panel.acceptCapturedFragment";

const attempts = 40;
const attemptTimeoutMs = 500;
const retryDelayMs = 250;

// Resolves once the panel took the fragment; logs and resolves when it never did.
export async function handTextToPanel(bus: CommandBus, fragment: Record<string, unknown> & { id: string; text: string }): Promise<boolean> {
  for (let attempt = 0; attempt < attempts; attempt += 1) {
    try {
      await bus.execute(panelFragmentCommand, fragment, { target: "translation", timeoutMs: attemptTimeoutMs });
      return true;
    } catch {
      await new Promise((done) => setTimeout(done, retryDelayMs));
    }
  }
  log.degraded(`[translation-panel] the panel did not take the text fragment=${fragment.id}`);
  return false;
}
