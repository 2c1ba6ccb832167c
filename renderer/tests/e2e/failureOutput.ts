// Set-up of every end-to-end file: a test that fails shows the last lines of
// the logs of the programs that ran during it in its output.
import { beforeEach } from "vitest";
import { programLogTails } from "./programLogTails";

beforeEach(({ onTestFailed }) => {
  const since = Date.now();
  onTestFailed(async () => {
    const tails = await programLogTails(since);
    if (tails !== "") console.error(tails);
  });
});
