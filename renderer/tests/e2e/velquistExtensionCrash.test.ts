// The program killed with SIGKILL in the middle of an extension update, at
// the two points the page can see: the new version placed but not committed
// (the next start takes the old one back), and committed before the page
// wrote its record (the next start keeps the new one and its record follows).
// Never a mixture: the files, the record and what translates agree.
import { mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, describe, expect, it } from "vitest";
import { DesktopControl } from "./desktopControl";
import { stepLimitMs, testLimitMs } from "./limits";
import { reverseTranslatorPackage } from "./packageFiles";
import { canRunProgram, eventually, startVelquist, type RunningProgram } from "./velquistProgram";

const extensionId = "extension:community/acme-tools.reverse";
const localId = "acme-tools.reverse";

async function findFolder(root: string, name: string): Promise<string | undefined> {
  for (const entry of await readdir(root, { withFileTypes: true }).catch(() => [])) {
    if (!entry.isDirectory()) continue;
    const path = join(root, entry.name);
    if (entry.name === name) return path;
    const found = await findFolder(path, name);
    if (found) return found;
  }
  return undefined;
}

function native<T>(page: Page, command: string, args: Record<string, unknown>): Promise<T> {
  return page.evaluate(
    ({ command, args }) =>
      (
        window as unknown as Record<string, { invoke(cmd: string, args: unknown): Promise<unknown> }>
      ).__VELQUIST_INTERNALS__!.invoke(command, args) as Promise<T>,
    { command, args },
  );
}

describe.skipIf(!canRunProgram)("an extension update cut off by SIGKILL", () => {
  let profile = "";
  const running: RunningProgram[] = [];
  afterAll(async () => {
    for (const program of running) await program.stop();
    if (profile) await rm(profile, { recursive: true, force: true, maxRetries: 10 });
  }, testLimitMs);

  it(
    "leaves the old version when killed before the commit and the new one when killed after it",
    async () => {
      profile = await mkdtemp(join(tmpdir(), "velquist-extension-crash-"));
      const env = { LOCALAPPDATA: join(profile, "local"), VELQUIST_STANDIN_ROOT: join(profile, "standin") };
      const first = join(profile, "reverse-1.0.0.velqext");
      const second = join(profile, "reverse-1.1.0.velqext");
      await writeFile(first, reverseTranslatorPackage("1.0.0", "", ["open-url"]));
      await writeFile(second, reverseTranslatorPackage("1.1.0", "[v2] ", ["open-url"]));

      const start = async (prefix: string) => {
        // The earlier browser's port note goes with it, so this start's is read.
        for (const entry of await readdir(profile, { recursive: true, withFileTypes: true })) {
          if (entry.name === "DevToolsActivePort") await rm(join(entry.parentPath, entry.name), { force: true });
        }
        const program = await startVelquist(prefix, (stop) => running.push({ stop } as RunningProgram), {
          env,
          desktopControl: true,
        });
        await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', {
          timeout: stepLimitMs,
        });
        return program;
      };
      const kill = async (program: RunningProgram) => {
        process.kill(program.pid, "SIGKILL");
        await eventually(
          "the program ended",
          async () => (program.exitText() ? true : undefined),
          () => undefined,
        );
        await program.stop();
      };
      // What the next start shows and runs, and what lies in the extensions folder.
      const state = async (page: Page, version: string) => {
        await page.click('nav [data-section="extensions"]');
        const row = page.locator(`[data-extension-id="${extensionId}"] [data-field="extension-version"]`);
        await expect.poll(() => row.textContent(), { timeout: stepLimitMs }).toBe(`Version ${version}`);
        const shown = await row.textContent();
        const plugins = (await findFolder(profile, "plugins"))!;
        const manifest = JSON.parse(await readFile(join(plugins, "community", localId, "manifest.json"), "utf8")) as {
          version: string;
        };
        const leftovers = [...(await readdir(plugins)), ...(await readdir(join(plugins, "community")))].filter((name) =>
          name.startsWith("_install"),
        );
        await page.click('nav [data-section="translate"]');
        const ref = `capability-ref:v1:service:${encodeURIComponent(`${extensionId}#default`)}:translate`;
        await expect
          .poll(() => page.locator(`select[name="service"] option[value="${ref}"]`).count(), { timeout: stepLimitMs })
          .toBe(1);
        await page.locator('select[name="service"]').selectOption(ref);
        await page.locator('textarea[name="text"]').fill("abc");
        await page.click('button[data-action="translate"]');
        const output = page.locator('output[data-field="translation"][data-status="done"]');
        await output.waitFor({ timeout: stepLimitMs });
        return {
          shown,
          files: manifest.version,
          leftovers,
          translated: (await output.textContent())?.trim(),
        };
      };
      // The update's native steps as the page takes them, up to `until`.
      const update = async (page: Page, until: "finalized" | "committed") => {
        const prepared = await native<{ tempId: string }>(page, "extension_install_from_file", { path: second });
        const target = { scope: "community", localId };
        const { transactionId } = await native<{ transactionId: string }>(page, "extension_finalize_install", {
          tempId: prepared.tempId,
          ...target,
          isUpdate: true,
          permissionExpansionConfirmed: false,
        });
        if (until === "committed") await native(page, "extension_commit_install", { transactionId, ...target });
      };

      // Version 1.0.0, installed as a person does.
      const a = await start("velquist-crash-a-");
      const desktop = await DesktopControl.connect(a.controlSocket!);
      await a.page.click('nav [data-section="extensions"]');
      await desktop.call("file_dialog.answer", { paths: [first] });
      await a.page.click('[data-action="install-from-file"]');
      await a.page.click('[data-action="confirm-install"]');
      await expect
        .poll(() => a.page.locator('[data-field="extensions-notice"]').textContent(), { timeout: stepLimitMs })
        .toBe("Reverse Translator is installed.");
      desktop.close();

      // Placed, not committed: the old version comes back.
      await update(a.page, "finalized");
      await kill(a);
      const b = await start("velquist-crash-b-");
      expect(await state(b.page, "1.0.0")).toEqual({
        shown: "Version 1.0.0",
        files: "1.0.0",
        leftovers: [],
        translated: "cba",
      });

      // Committed before the record was written: the new version stays and the record follows it.
      await update(b.page, "committed");
      await kill(b);
      const c = await start("velquist-crash-c-");
      expect(await state(c.page, "1.1.0")).toEqual({
        shown: "Version 1.1.0",
        files: "1.1.0",
        leftovers: [],
        translated: "[v2] cba",
      });
    },
    testLimitMs,
  );
});
