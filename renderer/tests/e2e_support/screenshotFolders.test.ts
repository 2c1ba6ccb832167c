// The end-to-end files' screenshot folders: a file whose tests passed leaves
// none in the temporary folder; one with a failure keeps them for a person.
import { mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { screenshotFolder, settleScreenshotFolders } from "../e2e/screenshotFolders";

describe("screenshot folders of an end-to-end file", () => {
  let temp = "";
  const saved = { TMPDIR: process.env.TMPDIR, VELQUIST_SCREENSHOT_DIR: process.env.VELQUIST_SCREENSHOT_DIR };
  beforeEach(async () => {
    temp = await mkdtemp(join(tmpdir(), "velquist-shot-folders-"));
    process.env.TMPDIR = temp;
    delete process.env.VELQUIST_SCREENSHOT_DIR;
  });
  afterEach(async () => {
    for (const [name, value] of Object.entries(saved)) {
      if (value === undefined) delete process.env[name];
      else process.env[name] = value;
    }
    await rm(temp, { recursive: true, force: true });
  });

  const cases = [
    { name: "every test passed", failed: false, left: 0 },
    { name: "a test failed", failed: true, left: 2 },
  ];
  for (const c of cases) {
    it(`leaves ${c.left} folders when ${c.name}`, async () => {
      for (const prefix of ["velquist-a-", "velquist-b-"]) {
        const folder = await screenshotFolder(prefix);
        expect(folder.startsWith(temp)).toBe(true);
        await writeFile(join(folder, "shot.png"), "png");
      }
      await settleScreenshotFolders(c.failed);
      expect(await readdir(temp)).toHaveLength(c.left);
    });
  }

  it("keeps the folders a person asked for with VELQUIST_SCREENSHOT_DIR", async () => {
    process.env.VELQUIST_SCREENSHOT_DIR = join(temp, "asked");
    await screenshotFolder("velquist-c-");
    await settleScreenshotFolders(false);
    expect(await readdir(join(temp, "asked"))).toHaveLength(1);
  });
});
