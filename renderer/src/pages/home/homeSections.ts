import { lazy, type ComponentType, type LazyExoticComponent } from "react";
import { BarChart3, BookOpen, History, Languages, LayoutDashboard, Settings, Workflow, type LucideIcon } from "lucide-react";
import type { TextKey } from "../../core/i18n/en";

// The main window's sections, in navigation order. A new section is one
// entry here and its own module (its own chunk, fetched on first use).
export interface HomeSection {
  readonly id: string;
  readonly titleKey: TextKey;
  readonly icon: LucideIcon;
  readonly load: () => Promise<{ default: ComponentType }>;
}

export const homeSections: readonly HomeSection[] = [
  { id: "overview", titleKey: "nav.overview", icon: LayoutDashboard, load: () => import("./OverviewSection") },
  { id: "translate", titleKey: "nav.translate", icon: Languages, load: () => import("../translate/TranslateSection") },
  { id: "history", titleKey: "nav.history", icon: History, load: () => import("../history/UnifiedHistoryPage") },
  { id: "library", titleKey: "nav.library", icon: BookOpen, load: () => import("../library/LibraryPage") },
  { id: "workflows", titleKey: "nav.workflows", icon: Workflow, load: () => import("../workflows/WorkflowHistoryPage") },
  { id: "statistics", titleKey: "nav.statistics", icon: BarChart3, load: () => import("../statistics/StatisticsPage") },
  { id: "settings", titleKey: "nav.settings", icon: Settings, load: () => import("../settings/SettingsView") },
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
