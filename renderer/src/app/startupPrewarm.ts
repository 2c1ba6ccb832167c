// Once the main window is interaction-ready: its other sections are fetched
// in the background, within the home preload deadline.
import { guardHomePreload } from "../core/homePreloadGuard";
import { log } from "../core/log";
import { preloadInactiveHomeSectionsOf } from "../pages/pageModules";

export function startStartupPrewarm(activeSection: string): Promise<void> {
  return guardHomePreload(preloadInactiveHomeSectionsOf(activeSection), "inactive-home-sections").catch(
    (error: unknown) => log.degraded("[startup-prewarm] home sections not preloaded", error),
  );
}
