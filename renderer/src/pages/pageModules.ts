import { lazy, type ComponentType } from "react";
import type { PageModule } from "../core/route";

// Each route's page module, loaded when its window opens.
export const pageModules: Readonly<Record<PageModule, () => Promise<{ default: ComponentType<never> }>>> = {
  home: () => import("./home/HomePage"),
  translation: () => import("./translation/TranslationPage"),
  capsule: () => import("./capsule/CapsulePage"),
  ocr: () => import("./ocr/OcrResultPage"),
  "region-translation-toolbar": () => import("./toolbar/RegionTranslationToolbarPage"),
};

const pages = new Map<PageModule, ComponentType<Record<string, unknown>>>();

export function pageComponent(page: PageModule): ComponentType<Record<string, unknown>> {
  let component = pages.get(page);
  if (!component) {
    component = lazy(pageModules[page] as () => Promise<{ default: ComponentType<Record<string, unknown>> }>);
    pages.set(page, component);
  }
  return component;
}
