import { lazy, type ComponentType, type LazyExoticComponent } from "react";

// The main window's sections, in navigation order. A new section is one
// entry here and its own module.
export interface HomeSection {
  readonly id: string;
  readonly title: string;
  readonly load: () => Promise<{ default: ComponentType }>;
}

export const homeSections: readonly HomeSection[] = [
  { id: "overview", title: "Overview", load: () => import("./OverviewSection") },
  { id: "translate", title: "Translate", load: () => import("../translate/TranslateSection") },
  { id: "settings", title: "Settings", load: () => import("../settings/SettingsView") },
];

const components = new Map<string, LazyExoticComponent<ComponentType>>();

export function sectionComponent(section: HomeSection): LazyExoticComponent<ComponentType> {
  let component = components.get(section.id);
  if (!component) components.set(section.id, (component = lazy(section.load)));
  return component;
}

// The start-up prewarm fetches the sections that are not on screen.
export function preloadInactiveHomeSections(activeId: string): Promise<void> {
  return Promise.all(homeSections.filter((s) => s.id !== activeId).map((s) => s.load())).then(() => undefined);
}
