import { describe, expect, it } from "vitest";
import type { Destination } from "../../src/app/actions/applicationActionRouter";
import { feedbackPageUrl, openFeedbackPage } from "../../src/app/actions/feedbackPage";
import { homeSections } from "../../src/pages/home/homeSections";
import { destinationSections } from "../../src/shared/navigationStore";

describe("application-action destinations", () => {
  it("opens every destination in a section the main window has", () => {
    const cases: Array<[Destination, string, string | undefined]> = [
      ["history", "history", undefined],
      ["capsule", "settings", "capsule"],
      ["permissions", "settings", "instant-translation"],
      ["settings", "settings", undefined],
      ["shortcuts", "settings", "shortcuts"],
      ["ocr", "translate", "services"],
      ["translation", "translate", undefined],
      ["about", "overview", undefined],
    ];
    const sections = new Set(homeSections.map((section) => section.id));
    for (const [destination, section, subsection] of cases) {
      expect(destinationSections[destination], destination).toEqual(subsection ? { section, subsection } : { section });
      expect(sections.has(section), destination).toBe(true);
    }
  });
});

describe("feedback page", () => {
  const fake = (fails: boolean) => {
    const seen: string[] = [];
    return {
      seen,
      host: {
        invoke: async (_command: "openExternalUrl", args: { url: string }) => {
          seen.push(`open ${args.url}`);
          if (fails) throw new Error("no browser");
        },
        showError: (message: string) => void seen.push(`error ${message}`),
        t: (key: string) => `t:${key}`,
        logDegraded: (line: string) => void seen.push(`log ${line}`),
      },
    };
  };

  it("names where the user came from and keeps the origin's own path out", () => {
    expect(feedbackPageUrl("https://velquist.app", "help-center")).toBe(
      "https://velquist.app/support?source=help-center",
    );
    expect(feedbackPageUrl("https://velquist.app/", "a b&c")).toBe("https://velquist.app/support?source=a+b%26c");
  });

  it("opens the page in the browser, and tells the user when it cannot", async () => {
    const opened = fake(false);
    await openFeedbackPage(opened.host, "https://velquist.app", "help-center");
    expect(opened.seen).toEqual(["open https://velquist.app/support?source=help-center"]);

    const refused = fake(true);
    await openFeedbackPage(refused.host, "https://velquist.app", "help-center");
    expect(refused.seen).toEqual([
      "open https://velquist.app/support?source=help-center",
      "error t:feedback.openFailed",
      "log [feedback] open browser failed",
    ]);
  });
});
