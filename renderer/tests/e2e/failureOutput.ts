// Set-up of every end-to-end file: a test that fails shows the last lines of
// the logs of the programs that ran during it in its output, and keeps the
// file's screenshots; a file whose tests all passed leaves none behind.
import { afterAll, beforeEach } from "vitest";
import { programLogTails } from "./programLogTails";
import { settleScreenshotFolders } from "./screenshotFolders";

let failed = false;

beforeEach(({ onTestFailed }) => {
  const since = Date.now();
  onTestFailed(async () => {
    failed = true;
    const tails = await programLogTails(since);
    if (tails !== "") console.error(tails);
  });
});

afterAll(() => settleScreenshotFolders(failed));
