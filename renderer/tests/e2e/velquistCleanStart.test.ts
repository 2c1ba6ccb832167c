// A clean first start of the real program warns of nothing: a warning names
// something a person or a developer should act on, and a fresh profile holds
// nothing of the kind. The start is read to its end: the main, capsule and
// translation windows ready and the housekeeping after them done.
import { afterAll, describe, expect, it } from "vitest";
import { programLogLines } from "./desktopControl";
import { stepLimitMs, testLimitMs } from "./limits";
import { canRunProgram, eventually, type RunningProgram, startVelquist } from "./velquistProgram";

describe.skipIf(!canRunProgram)("a clean start of the real program", () => {
  let stop: (() => Promise<void>) | undefined;
  afterAll(() => stop?.(), testLimitMs);

  it(
    "writes no WARN line",
    async () => {
      const program: RunningProgram = await startVelquist("velquist-clean-start-", (stopper) => (stop = stopper));
      await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', {
        timeout: stepLimitMs,
      });
      const ended = (lines: string[], text: string) => lines.some((line) => line.includes(text));
      const lines = await eventually(
        "the start's windows and housekeeping done",
        async () => {
          const read = await programLogLines(program.temp);
          return ended(read, "window=capsule attempt=1 outcome=interactive-ready") &&
            ended(read, "window=translation attempt=1 outcome=interactive-ready") &&
            ended(read, "third-party-module-scan-finished")
            ? read
            : undefined;
        },
        program.exitText,
      );
      // A start slowed by a loaded machine is told as such; that is the machine's, not the profile's.
      const slowMachine = /event=startup_webview_slow_milestone/;
      expect(lines.filter((line) => /^\S+ \S+ WARN /.test(line) && !slowMachine.test(line))).toEqual([]);
    },
    testLimitMs,
  );
});
