// The program is killed (SIGKILL) while an extension process runs with
// processes of its own, one of them in a session of its own: the extension
// process ends with the program, and the next start ends what it left.
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { firstLineOfShell, killLeftovers, registerExtensionSession, running } from "./extensionProcesses";
import { testLimitMs } from "./limits";
import { canRunProgram, eventually, findFile, startVelquist, type RunningProgram } from "./velquistProgram";

// The process ids whose parent is `parent`.
async function childrenOf(parent: number): Promise<number[]> {
  const found: number[] = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (Number(fields[1]) === parent) found.push(Number(entry));
  }
  return found;
}

describe.skipIf(!canRunProgram)("a killed program's extension processes", () => {
  let profile = "";
  const started: RunningProgram[] = [];
  const leftovers: number[] = [];
  afterAll(async () => {
    killLeftovers(leftovers);
    for (const program of started.reverse()) await program.stop();
    if (profile) await rm(profile, { recursive: true, force: true, maxRetries: 10 });
  }, testLimitMs);

  it(
    "end with it, and what they left ends at the next start",
    async () => {
      profile = await mkdtemp(join(tmpdir(), "velquist-killed-processes-"));
      const env = { LOCALAPPDATA: join(profile, "local"), VELQUIST_STANDIN_ROOT: join(profile, "standin") };
      const first = await startVelquist("velquist-killed-", undefined, { env });
      started.push(first);
      await registerExtensionSession(first.page);
      const before = new Set(await childrenOf(first.pid));
      const output = await firstLineOfShell(first.page, "sleep 600 & a=$!; setsid sleep 600 & echo $a $!; wait");
      const [grandchild, ownSession] = output.trim().split(" ").map(Number);
      const child = (await childrenOf(first.pid)).find((pid) => !before.has(pid));
      expect(child).toBeDefined();
      leftovers.push(grandchild, ownSession, child!);
      expect(await running(child!)).toBe(true);
      expect(await running(grandchild)).toBe(true);
      expect(await running(ownSession)).toBe(true);

      process.kill(first.pid, "SIGKILL");
      const ended = () => undefined;
      await eventually("the program ended", async () => (first.exitText() === undefined ? undefined : true), ended);
      await eventually(
        "the extension process ended with the program",
        async () => ((await running(child!)) ? undefined : true),
        ended,
      );
      // Its browser goes too, before the next start takes the profile; the
      // port note a killed browser leaves is not the next one's.
      if (first.browser.isConnected()) {
        const closed = new Promise((done) => first.browser.once("disconnected", done));
        // It may go by itself meanwhile, and the session is then refused.
        const browserSession = await first.browser.newBrowserCDPSession().catch(() => undefined);
        await browserSession?.send("Browser.close").catch(() => undefined);
        await closed;
      }
      const stalePort = await findFile(env.LOCALAPPDATA, "DevToolsActivePort");
      if (stalePort) await rm(stalePort);

      const next = await startVelquist("velquist-killed-next-", undefined, { env });
      started.push(next);
      await eventually(
        "the next start ended what it left",
        async () => ((await running(grandchild)) || (await running(ownSession)) ? undefined : true),
        next.exitText,
      );
    },
    testLimitMs,
  );
});
