// The translation window's own lifecycle, as the native side publishes it: a
// show or a hide of the panel with the lifecycle version it belongs to. The
// newest version wins; an older event arriving late changes nothing.
import { create } from "zustand";
import { listen } from "../../core/bridge";

export const translationShowEvent = "translation:show";
export const translationHiddenEvent = "translation:hidden";

export interface TranslationWindowLifecycle {
  // Null until the first event of this document.
  visible: boolean | null;
  version: number;
  intent: string | null;
}

export const useTranslationWindowLifecycle = create<TranslationWindowLifecycle>(() => ({
  visible: null,
  version: 0,
  intent: null,
}));

// {label, version, intent?}: taken when its version is not older than the one held.
export function acceptLifecycleOutcome(visible: boolean, payload: unknown): boolean {
  const outcome = (payload ?? {}) as Record<string, unknown>;
  if (outcome.label !== "translation" || typeof outcome.version !== "number") return false;
  if (outcome.version < useTranslationWindowLifecycle.getState().version) return false;
  useTranslationWindowLifecycle.setState({
    visible,
    version: outcome.version,
    intent: typeof outcome.intent === "string" ? outcome.intent : null,
  });
  return true;
}

export async function setupTranslationEvents(): Promise<void> {
  await listen<unknown>(translationShowEvent, ({ payload }) => void acceptLifecycleOutcome(true, payload));
  await listen<unknown>(translationHiddenEvent, ({ payload }) => void acceptLifecycleOutcome(false, payload));
}
