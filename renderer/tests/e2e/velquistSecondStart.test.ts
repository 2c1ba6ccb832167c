// The program is started again while it runs and an extension process of it
// runs: the second start hands over to the running program and ends, and the
// running program's extension process and its record are still there.
import { spawn } from "node:child_process";
import { mkdtemp, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { firstLineOfShell, killLeftovers, registerExtensionSession, running } from "./extensionProcesses";
import { testLimitMs } from "./limits";
import { canRunProgram, programPath, startVelquist, type RunningProgram } from "./velquistProgram";

// The program started again from its icon on the same profile, until it ends.
function startAgain(env: Record<string, string>): Promise<{ code: number | null; output: string }> {
  return new Promise((done, failed) => {
    const processEnv: NodeJS.ProcessEnv = { ...process.env, ...env };
    delete processEnv.CI;
    if (process.env.VELQUIST_E2E_DISPLAY) processEnv.DISPLAY = process.env.VELQUIST_E2E_DISPLAY;
    else delete processEnv.DISPLAY;
    const child = spawn(programPath, [], { env: processEnv, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (output += chunk));
    child.once("error", failed);
    child.once("exit", (code) => done({ code, output }));
  });
}

describe.skipIf(!canRunProgram)("a second start while an extension process runs", () => {
  let profile = "";
  let first: RunningProgram | undefined;
  const leftovers: number[] = [];
  afterAll(async () => {
    killLeftovers(leftovers);
    await first?.stop();
    if (profile) await rm(profile, { recursive: true, force: true, maxRetries: 10 });
  }, testLimitMs);

  it(
    "hands over and leaves the running program's process and its record alone",
    async () => {
      profile = await mkdtemp(join(tmpdir(), "velquist-second-start-"));
      const env = { LOCALAPPDATA: join(profile, "local"), VELQUIST_STANDIN_ROOT: join(profile, "standin") };
      first = await startVelquist("velquist-second-start-first-", undefined, { env });
      await registerExtensionSession(first.page);
      const output = await firstLineOfShell(first.page, "echo $$; exec sleep 600");
      const extensionProcess = Number(output.trim());
      leftovers.push(extensionProcess);
      expect(await running(extensionProcess)).toBe(true);
      const recordsFolder = join(env.LOCALAPPDATA, "Velquist", "extension-process-records");
      const records = await readdir(recordsFolder);
      expect(records).toHaveLength(1);

      const again = await startAgain(env);
      expect(again.code, again.output).toBe(0);
      // What a second start would have ended, it ends before it hands over;
      // a while after, the running program's process still runs.
      await new Promise((done) => setTimeout(done, 2000));
      expect(await running(extensionProcess)).toBe(true);
      expect(await readdir(recordsFolder)).toEqual(records);
      expect(first.exitText()).toBeUndefined();
    },
    testLimitMs,
  );
});
