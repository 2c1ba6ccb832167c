import type { ComponentType } from "react";
import { preloadableComponent, type PreloadableComponent } from "../core/preloadableComponent";
import type { PageModule } from "../core/route";

type PageProps = Record<string, unknown>;

// Each route's page module, loaded when its window opens.
export const pageModules: Readonly<Record<PageModule, () => Promise<{ default: ComponentType<never> }>>> = {
  home: () =>
    import("./home/HomePage").then(async (page) => {
      await page.openingSectionLoaded;
      return page;
    }),
  translation: () => import("./translation/TranslationPage"),
  capsule: () => import("./capsule/CapsulePage"),
  ocr: () => import("./ocr/OcrResultPage"),
  "region-translation-toolbar": () => import("./toolbar/RegionTranslationToolbarPage"),
};

// The bus of a window that is a target of the main window's commands, started
// before its page's first render.
export const targetBusStarters: Readonly<Record<"translation" | "ocr", () => Promise<unknown>>> = {
  translation: () => import("./translation/TranslationPage").then((page) => page.startTargetBus()),
  ocr: () => import("./ocr/OcrResultPage").then((page) => page.startTargetBus()),
};

// The translation window's show and hide events from the native side.
export const setupTranslationEvents = () =>
  import("./translation/translationWindowEvents").then((events) => events.setupTranslationEvents());

const pages = new Map<PageModule, PreloadableComponent<PageProps>>();

function page(module: PageModule): PreloadableComponent<PageProps> {
  let found = pages.get(module);
  if (!found) {
    found = preloadableComponent(pageModules[module] as () => Promise<{ default: ComponentType<PageProps> }>);
    pages.set(module, found);
  }
  return found;
}

// Loads the page's module; a page loaded before the first render mounts
// without suspending.
export function loadPageModule(module: PageModule): Promise<ComponentType<PageProps>> {
  return page(module).load();
}

export function pageComponent(module: PageModule): ComponentType<PageProps> {
  return page(module).component();
}

// The start-up prewarm's work: the main window's sections not on screen are
// fetched before their first use.
export async function preloadInactiveHomeSectionsOf(activeId: string): Promise<void> {
  const home = await import("./home/HomePage");
  await home.preloadInactiveHomeSections(activeId);
}
