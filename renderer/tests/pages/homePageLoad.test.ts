// The home page's load includes the section the window opens on, so the
// first render draws that section rather than an empty column while it loads.
import { describe, expect, it, vi } from "vitest";

let finishSection: () => void = () => {};
const sectionLoaded = new Promise<void>((done) => {
  finishSection = done;
});
vi.mock("../../src/pages/home/HomePage", () => ({ default: () => null, openingSectionLoaded: sectionLoaded }));

const { loadPageModule } = await import("../../src/pages/pageModules");

describe("the home page's load", () => {
  it("ends only once its opening section has loaded", async () => {
    let loaded = false;
    const load = loadPageModule("home").then(() => {
      loaded = true;
    });
    await new Promise((done) => setTimeout(done, 10));
    expect(loaded).toBe(false);
    finishSection();
    await load;
    expect(loaded).toBe(true);
  });
});
