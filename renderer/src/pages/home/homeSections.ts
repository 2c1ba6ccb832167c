import type { ComponentType } from "react";
import {
  BarChart3,
  BookOpen,
  History,
  Languages,
  LayoutDashboard,
  Puzzle,
  Settings,
  Workflow,
  type LucideIcon,
} from "lucide-react";
import type { TextKey } from "../../core/i18n/en";
import { preloadableComponent, type PreloadableComponent } from "../../core/preloadableComponent";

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
  {
    id: "workflows",
    titleKey: "nav.workflows",
    icon: Workflow,
    load: () => import("../workflows/WorkflowsPage"),
  },
  {
    id: "extensions",
    titleKey: "nav.extensions",
    icon: Puzzle,
    load: () => import("../extensions/ExtensionsPage"),
  },
  { id: "statistics", titleKey: "nav.statistics", icon: BarChart3, load: () => import("../statistics/StatisticsPage") },
  { id: "settings", titleKey: "nav.settings", icon: Settings, load: () => import("../settings/SettingsView") },
];

const components = new Map<string, PreloadableComponent<object>>();

function preloadable(section: HomeSection): PreloadableComponent<object> {
  let component = components.get(section.id);
  if (!component) components.set(section.id, (component = preloadableComponent(section.load)));
  return component;
}

export function sectionComponent(section: HomeSection): ComponentType {
  return preloadable(section).component();
}

// Fetches a section before it is first drawn, so that it mounts without
// suspending; an unknown id loads nothing.
export function preloadHomeSection(id: string): Promise<void> {
  const section = homeSections.find((candidate) => candidate.id === id);
  return section
    ? preloadable(section)
        .load()
        .then(() => undefined)
    : Promise.resolve();
}

// The start-up prewarm fetches the sections that are not on screen.
export function preloadInactiveHomeSections(activeId: string): Promise<void> {
  return Promise.all(homeSections.filter((s) => s.id !== activeId).map((s) => preloadable(s).load())).then(
    () => undefined,
  );
}
