import { describe, expect, it } from "vitest";
import { create } from "zustand";
import { installSectionScreenViews } from "../../src/app/screenViews";

interface Nav {
  section: string;
  subsection?: string;
  open(section: string, subsection?: string): void;
}

describe("section screen views", () => {
  it("a new section is one screen view; a part of the same section or the same section again is none", () => {
    const navigation = create<Nav>()((set) => ({
      section: "overview",
      open: (section, subsection) => set({ section, subsection }),
    }));
    const views: Array<[string, string]> = [];
    const stop = installSectionScreenViews((screen, source) => views.push([screen, source]), navigation);
    navigation.getState().open("settings");
    navigation.getState().open("settings", "shortcuts");
    navigation.getState().open("settings");
    navigation.getState().open("history");
    stop();
    navigation.getState().open("library");
    expect(views).toEqual([
      ["settings", "navigation"],
      ["history", "navigation"],
    ]);
  });
});
