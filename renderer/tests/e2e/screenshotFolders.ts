// The screenshot folders of one end-to-end file: a person looks at them when
// a test failed, so they are kept then (their paths are printed) and removed
// after a file whose tests all passed, lest a machine that runs the tests
// every day fill its temporary folder. VELQUIST_SCREENSHOT_DIR puts them
// elsewhere and keeps them.
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

const passing: string[] = [];

export async function screenshotFolder(prefix: string): Promise<string> {
  const parent = process.env.VELQUIST_SCREENSHOT_DIR;
  if (parent) await mkdir(parent, { recursive: true });
  const folder = await mkdtemp(join(parent ?? tmpdir(), `${prefix}shots-`));
  if (parent) console.log(`screenshots: ${folder}`);
  else passing.push(folder);
  return folder;
}

// At the end of the file: keeps the folders when a test failed, else removes them.
export async function settleScreenshotFolders(failed: boolean): Promise<void> {
  for (const folder of passing.splice(0)) {
    if (failed) console.error(`screenshots: ${folder}`);
    else await rm(folder, { recursive: true, force: true, maxRetries: 10 });
  }
}
