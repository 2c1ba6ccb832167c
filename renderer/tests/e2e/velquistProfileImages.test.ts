// Two profiles of one person at once, on one machine's temporary folder: a
// start of the second leaves the first's managed images alone, and each
// keeps them in a folder of its own profile.
import { mkdir, mkdtemp, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { testLimitMs } from "./limits";
import { png } from "./pngImages";
import { canRunProgram, invokeFromPage, startVelquist, type RunningProgram } from "./velquistProgram";

const imageFolderName = "velquist-images-com_velquist";

describe.skipIf(!canRunProgram)("two profiles at once", () => {
  let machine = "";
  const started: RunningProgram[] = [];
  afterAll(async () => {
    for (const program of started.reverse()) await program.stop();
    if (machine) await rm(machine, { recursive: true, force: true, maxRetries: 10 });
  }, testLimitMs);

  it(
    "the second's start leaves the first's images readable",
    async () => {
      machine = await mkdtemp(join(tmpdir(), "velquist-two-profiles-"));
      // The machine's one temporary folder, which both programs are given.
      const sharedTemp = join(machine, "tmp");
      await mkdir(sharedTemp);
      const profile = (name: string) => ({
        TMPDIR: sharedTemp,
        LOCALAPPDATA: join(machine, name, "local"),
        VELQUIST_STANDIN_ROOT: join(machine, name, "standin"),
      });
      const first = await startVelquist("velquist-profile-a-", (stop) => started.push({ stop } as RunningProgram), {
        env: profile("a"),
      });
      const imported = await first.page.evaluate(
        async (base64) => {
          const internals = (
            window as unknown as Record<string, { invoke(cmd: string, args: unknown): Promise<unknown> }>
          ).__VELQUIST_INTERNALS__;
          const raw = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
          try {
            return { ok: true as const, value: await internals.invoke("import_managed_image", raw) };
          } catch (error) {
            return { ok: false as const, error: JSON.stringify(error) };
          }
        },
        png(14, 9, [200, 40, 90]).toString("base64"),
      );
      expect(imported.ok ? "" : imported.error).toBe("");
      const handle = (imported as { value: Record<string, unknown> }).value;
      expect(await invokeFromPage(first.page, "read_managed_image", { handle })).toMatchObject({ ok: true });

      const second = await startVelquist("velquist-profile-b-", (stop) => started.push({ stop } as RunningProgram), {
        env: profile("b"),
      });
      const read = await invokeFromPage(first.page, "read_managed_image", { handle });
      expect(read.ok ? "" : read.error).toBe("");
      // Each keeps its images under its own profile, none in the machine's shared folder.
      expect(second.tempFolder).not.toBe(first.tempFolder);
      expect(await readdir(join(first.tempFolder, imageFolderName))).toHaveLength(1);
      expect(await readdir(sharedTemp)).not.toContain(imageFolderName);
    },
    testLimitMs,
  );
});
