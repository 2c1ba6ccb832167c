import { describe, expect, it } from "vitest";
import { InstallProgress, progressKeyOf } from "../../../src/extensions/packages/installProgress";

describe("install progress", () => {
  it.each([
    [{ updateLocalId: "acme.reverse", owner: "Acme", repo: "Rev" }, "acme.reverse"],
    [{ owner: "Acme Tools", repo: "Re_verse" }, "acme-tools.re-verse"],
    [{ fileName: "reverse-1.0.0.VELQEXT" }, "reverse-1.0.0"],
    [{}, "extension-update"],
  ])("keeps %j under %s", (source, key) => {
    expect(progressKeyOf(source)).toBe(key);
  });

  it("follows a download to its end and ignores late bytes; a cancelled review leaves nothing", () => {
    let now = 1;
    const progress = new InstallProgress(() => now);
    progress.start("k", "downloading");
    now = 2;
    progress.update("k", { downloadedBytes: 40, totalBytes: 100 });
    expect(progress.get("k")).toMatchObject({
      stage: "downloading",
      downloadedBytes: 40,
      totalBytes: 100,
      updatedAt: 2,
    });
    progress.end("k", "install_rolled_back");
    progress.update("k", { downloadedBytes: 90 });
    expect(progress.get("k")).toMatchObject({ stage: "failed", failure: "install_rolled_back", downloadedBytes: 40 });
    progress.start("k", "reviewing");
    progress.drop("k");
    expect(progress.list()).toEqual([]);
  });
});
