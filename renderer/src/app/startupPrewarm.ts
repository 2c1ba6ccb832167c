// Once the main window is interaction-ready: its other sections are fetched
// in the background, within the home preload deadline, and the derived cache
// that every run's language detection reads opens its database, so the
// first run after start does not wait for the opening.
import { guardHomePreload } from "../core/homePreloadGuard";
import { log } from "../core/log";
import { preloadInactiveHomeSectionsOf } from "../pages/pageModules";
import { whenMainExtensionRuntime } from "../shared/mainExtensionRuntime";

export function startStartupPrewarm(activeSection: string): Promise<void> {
  // The cache reports its own failures.
  void whenMainExtensionRuntime().then((started) => started?.derivedCache.openDerivedCache());
  return guardHomePreload(preloadInactiveHomeSectionsOf(activeSection), "inactive-home-sections").catch(
    (error: unknown) => log.degraded("[startup-prewarm] home sections not preloaded", error),
  );
}
