// Where the main window is: the section on screen and what it was asked to
// show (an application action, a link from another section).
import { create } from "zustand";

export interface NavigationState {
  section: string;
  subsection?: string;
  highlightFeatureId?: string;
  // One record the section opens on arrival (a workflow run), taken once.
  itemId?: string;
  open(section: string, subsection?: string, highlightFeatureId?: string, itemId?: string): void;
}

export const useNavigation = create<NavigationState>()((set) => ({
  section: "overview",
  open: (section, subsection, highlightFeatureId, itemId) => set({ section, subsection, highlightFeatureId, itemId }),
}));

export interface DestinationTarget {
  readonly section: string;
  readonly subsection?: string;
  readonly itemId?: string;
}

// Destinations of application actions, as the main window's sections. The
// window has no capsule, permission, shortcut or OCR page of its own: each
// opens the card that holds those settings.
export const destinationSections: Readonly<Record<string, DestinationTarget>> = {
  history: { section: "history" },
  library: { section: "library" },
  settings: { section: "settings" },
  translation: { section: "translate" },
  about: { section: "overview" },
  // The bar beside a selection: which workflows have a button on it.
  capsule: { section: "settings", subsection: "capsule" },
  // Reading a selection again when it failed: the copy fallback lives there.
  permissions: { section: "settings", subsection: "instant-translation" },
  shortcuts: { section: "settings", subsection: "shortcuts" },
  // The services that read text from images are set up with the others.
  ocr: { section: "translate", subsection: "services" },
};
