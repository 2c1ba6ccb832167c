// The program is started again while it runs and an extension process of it
// runs: the second start hands over to the running program and ends, and the
// running program's extension process and its record are still there.
import { spawn } from "node:child_process";
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { testLimitMs } from "./limits";
import { canRunProgram, invokeFromPage, programPath, startVelquist, type RunningProgram } from "./velquistProgram";

// Whether the process runs (a zombie has ended).
async function running(pid: number): Promise<boolean> {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => "");
  return stat !== "" && stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
}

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
    for (const pid of leftovers) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // Gone.
      }
    }
    await first?.stop();
    if (profile) await rm(profile, { recursive: true, force: true, maxRetries: 10 });
  }, testLimitMs);

  it(
    "hands over and leaves the running program's process and its record alone",
    async () => {
      profile = await mkdtemp(join(tmpdir(), "velquist-second-start-"));
      const env = { LOCALAPPDATA: join(profile, "local"), VELQUIST_STANDIN_ROOT: join(profile, "standin") };
      first = await startVelquist("velquist-second-start-first-", undefined, { env });
      const owner = {
        rendererSessionId: "e2e-session",
        extensionInstanceId: "official/tool#a",
        extensionRuntimeId: "runtime-1",
        invocationId: "inv-1",
      };
      const session = await invokeFromPage(first.page, "extension_process_register_session", {
        input: { rendererSessionId: owner.rendererSessionId },
      });
      expect(session.ok ? "" : session.error).toBe("");
      const spawned = await invokeFromPage(first.page, "extension_process_spawn", {
        input: { ...owner, command: "sh", args: ["-c", "echo $$; exec sleep 600"], scope: "instance", env: {} },
      });
      expect(spawned.ok ? "" : spawned.error).toBe("");
      const processId = (spawned.ok ? spawned.value : {}) as { processId?: string };
      let output = "";
      while (!output.includes("\n")) {
        const read = await invokeFromPage(first.page, "extension_process_read_stdout", {
          input: { ...owner, processId: processId.processId },
        });
        expect(read.ok ? "" : read.error).toBe("");
        if (!read.ok || read.value === null) break;
        output += Buffer.from(read.value as number[]).toString();
      }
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
