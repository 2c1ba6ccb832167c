// An API key typed into a capability's settings in the real program, as a
// person does: a translator package made by the test asks for a secret key;
// the key is typed into the service's form and saved, the extension gets it
// in its sandbox, no store file or log holds it, and after a restart the
// form shows it again, masked, and the extension still gets it.
import { mkdtemp, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { stepLimitMs, testLimitMs } from "./limits";
import { keyedTranslatorPackage } from "./packageFiles";
import { person } from "./person";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  screenshotFolder,
  startVelquist,
  type RunningProgram,
} from "./velquistProgram";

const extensionId = "extension:community/acme-tools.keyed";
const serviceRef = `capability-ref:v1:service:${encodeURIComponent(`${extensionId}#default`)}:translate`;
const apiKey = "mysecretkey";

async function findFile(root: string, name: string): Promise<string | undefined> {
  for (const entry of await readdir(root, { recursive: true, withFileTypes: true }).catch(() => [])) {
    if (entry.isFile() && entry.name === name) return join(entry.parentPath, entry.name);
  }
  return undefined;
}

// The program's own store files and logs that hold the text.
async function filesHolding(roots: string[], text: string): Promise<string[]> {
  const found: string[] = [];
  for (const root of roots) {
    for (const entry of await readdir(root, { recursive: true, withFileTypes: true }).catch(() => [])) {
      if (!entry.isFile()) continue;
      const path = join(entry.parentPath, entry.name);
      if ((await readFile(path).catch(() => Buffer.alloc(0))).includes(text)) found.push(path);
    }
  }
  return found;
}

describe.skipIf(!canRunProgram)("a capability's secret setting in the real program", () => {
  let profile = "";
  const running: RunningProgram[] = [];
  afterAll(async () => {
    for (const program of running) await program.stop();
    if (profile) await rm(profile, { recursive: true, force: true, maxRetries: 10 });
  }, testLimitMs);

  it(
    "keeps a typed API key out of the stores and logs, hands it to the extension, and shows it masked after a restart",
    async () => {
      const shots = await screenshotFolder("velquist-capability-secret-");
      profile = await mkdtemp(join(tmpdir(), "velquist-capability-secret-"));
      const env = { LOCALAPPDATA: join(profile, "local"), VELQUIST_STANDIN_ROOT: join(profile, "standin") };
      const start = async (prefix: string) => {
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
        const desktop = await connectDesktopControl(program);
        return { program, desktop, page: program.page, hand: person(desktop) };
      };
      const openForm = async (view: Awaited<ReturnType<typeof start>>) => {
        await view.hand.click(view.page.locator('nav [data-section="translate"]'));
        const trigger = view.page.locator(`button[data-service="${extensionId}"]`);
        await trigger.scrollIntoViewIfNeeded();
        await view.hand.click(trigger);
        const form = view.page.locator(`form[data-service-form="${extensionId}"]`);
        await form.waitFor({ timeout: stepLimitMs });
        return form;
      };
      const translate = async (view: Awaited<ReturnType<typeof start>>, expected: string) => {
        const { page, hand } = view;
        await hand.click(page.locator('nav [data-section="translate"]'));
        const services = page.locator('select[name="service"]');
        await expect
          .poll(() => services.locator(`option[value="${serviceRef}"]`).count(), { timeout: stepLimitMs })
          .toBe(1);
        await services.selectOption(serviceRef);
        const text = page.locator('textarea[name="text"]');
        await hand.click(text);
        await text.fill("");
        await hand.type("hello");
        await expect.poll(() => text.inputValue(), { timeout: stepLimitMs }).toBe("hello");
        await hand.click(page.locator('button[data-action="translate"]'));
        const output = page.locator('output[data-field="translation"][data-status="done"]');
        await expect.poll(async () => (await output.textContent())?.trim(), { timeout: stepLimitMs }).toBe(expected);
      };

      // The first start: the package is installed after its review.
      const a = await start("velquist-capability-secret-a-");
      const packagePath = join(profile, "keyed-1.0.0.velqext");
      await writeFile(packagePath, keyedTranslatorPackage());
      await a.hand.click(a.page.locator('nav [data-section="extensions"]'));
      await a.desktop.call("file_dialog.answer", { paths: [packagePath] });
      await a.hand.click(a.page.locator('[data-action="install-from-file"]'));
      const review = a.page.locator('[data-field="extension-review"]');
      await expect
        .poll(() => review.locator('[data-field="review-heading"]').textContent(), { timeout: stepLimitMs })
        .toBe("Install Keyed Translator 1.0.0?");
      await a.hand.click(review.locator('[data-action="confirm-install"]'));
      await expect
        .poll(() => a.page.locator('[data-field="extensions-notice"]').textContent(), { timeout: stepLimitMs })
        .toBe("Keyed Translator is installed.");
      await translate(a, "no key:olleh");

      // The key typed into its settings and saved.
      let form = await openForm(a);
      const keyField = () => form.locator('input[name="apiKey"]');
      await a.hand.click(keyField());
      await a.hand.type(apiKey);
      await expect.poll(() => keyField().inputValue(), { timeout: stepLimitMs }).toBe(apiKey);
      await a.hand.click(form.locator('button[type="submit"]'));
      await expect
        .poll(() => form.locator('[data-field="settings-note"]').textContent(), { timeout: stepLimitMs })
        .toBe("Saved.");
      await a.page.screenshot({ path: join(shots, "key-saved.png"), fullPage: true });
      await translate(a, `${apiKey}:olleh`);

      // Neither the store files nor the logs hold it.
      const stores = dirname(
        await eventually("the stores", () => findFile(profile, "capability-instances.json"), a.program.exitText),
      );
      const capabilityRecords = JSON.parse(await readFile(join(stores, "capability-instances.json"), "utf8")) as Record<
        string,
        { secretKeys?: string[]; values: Record<string, unknown> }
      >;
      expect(capabilityRecords[serviceRef]).toMatchObject({ secretKeys: ["apiKey"], values: { style: "plain" } });
      const logs = dirname(
        await eventually("the program's log", () => findFile(env.LOCALAPPDATA, "Velquist.log"), a.program.exitText),
      );
      expect(await filesHolding([stores, logs], apiKey)).toEqual([]);
      // Another user of the machine reads nothing of the program's data nor of the stand-in's profile.
      for (const folder of [join(env.LOCALAPPDATA, "Velquist"), env.VELQUIST_STANDIN_ROOT])
        expect({ folder, open: (await stat(folder)).mode & 0o077 }).toEqual({ folder, open: 0 });
      // The system's credential store holds it under the capability instance's entry.
      expect(await filesHolding([env.VELQUIST_STANDIN_ROOT], "velquist-extension-secrets:")).toHaveLength(1);
      a.desktop.close();
      await a.program.stop();

      // The second start: the form shows it again, masked; the extension still gets it.
      const b = await start("velquist-capability-secret-b-");
      form = await openForm(b);
      await expect.poll(() => keyField().inputValue(), { timeout: stepLimitMs }).toBe(apiKey);
      expect(await keyField().getAttribute("type")).toBe("password");
      await b.page.screenshot({ path: join(shots, "key-after-restart.png"), fullPage: true });
      await translate(b, `${apiKey}:olleh`);
      expect(await filesHolding([stores], apiKey)).toEqual([]);
      b.desktop.close();
    },
    testLimitMs,
  );
});
