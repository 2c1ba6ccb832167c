// Where the main window is: the section on screen and what it was asked to
// show (an application action, a link from another section).
import { create } from "zustand";

export interface NavigationState {
  section: string;
  subsection?: string;
  highlightFeatureId?: string;
  open(section: string, subsection?: string, highlightFeatureId?: string): void;
}

export const useNavigation = create<NavigationState>()((set) => ({
  section: "overview",
  open: (section, subsection, highlightFeatureId) => set({ section, subsection, highlightFeatureId }),
}));

// Destinations of application actions that the main window has as sections.
export const destinationSections: Readonly<Record<string, string>> = {
  history: "history",
  library: "library",
  settings: "settings",
  translation: "translate",
  about: "overview",
};
