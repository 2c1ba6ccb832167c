// A service's API key in the real program, as a person types it: the LLM
// translator's key typed into its settings on the Translate page and saved
// goes to the system's credential store, not into a store file or a log;
// after a restart the form shows it masked and the model service gets it.
// Then an earlier version's stores (the key in "credentials.json", none in
// the credential store) are moved at the next start: the key is used and
// the file no longer holds it.
import { createHash } from "node:crypto";
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { basename, dirname, join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { hasNativeAccountStores, startAccountStoresLine } from "../support/nativeAccountStores";
import { startFakeOpenAi, type FakeOpenAi } from "./fakeOpenAi";
import { programLogLines } from "./desktopControl";
import { stepLimitMs, testLimitMs } from "./limits";
import { person } from "./person";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  screenshotFolder,
  startVelquist,
  type RunningProgram,
} from "./velquistProgram";

const extensionId = "extension:official/velquist.ai-translator";
const instanceId = `${extensionId}#default`;
const legacyKey = `extension/${extensionId}/instances/${instanceId}/fields`;
const tokenNamespace = `velquist-extension-secrets:${createHash("sha256").update(legacyKey).digest("hex")}`;
// The one key the loopback model service accepts, typed with its punctuation.
const apiKey = "sk-typed.Key_42";

async function findFile(root: string, name: string): Promise<string | undefined> {
  for (const entry of await readdir(root, { recursive: true, withFileTypes: true }).catch(() => [])) {
    if (entry.isFile() && entry.name === name) return join(entry.parentPath, entry.name);
  }
  return undefined;
}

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

describe.skipIf(!canRunProgram || !hasNativeAccountStores)("a service's secret setting in the real program", () => {
  let profile = "";
  let fake: FakeOpenAi | undefined;
  const running: RunningProgram[] = [];
  afterAll(async () => {
    for (const program of running) await program.stop();
    await fake?.close();
    if (profile) await rm(profile, { recursive: true, force: true, maxRetries: 10 });
  }, testLimitMs);

  it(
    "keeps a typed API key in the credential store, masked and used after a restart, and moves an older credentials.json key there at start",
    async () => {
      const shots = await screenshotFolder("velquist-service-secret-");
      fake = await startFakeOpenAi(apiKey);
      const model = fake;
      profile = await mkdtemp(join(tmpdir(), "velquist-service-secret-"));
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
      type View = Awaited<ReturnType<typeof start>>;
      const settingsOf = async (view: View) => {
        await view.hand.click(view.page.locator('nav [data-section="translate"]'));
        const form = view.page.locator('form[aria-label="LLM translator settings"]');
        await form.waitFor({ timeout: stepLimitMs });
        return form;
      };
      const typeInto = async (view: View, field: ReturnType<View["page"]["locator"]>, text: string) => {
        await field.scrollIntoViewIfNeeded();
        await view.hand.click(field);
        await field.fill("");
        await view.hand.type(text);
        await expect.poll(() => field.inputValue(), { timeout: stepLimitMs }).toBe(text);
      };
      // A text translated with the LLM translator; answers the key the model service got.
      const translate = async (view: View) => {
        const { page, hand } = view;
        await page.locator('select[name="service"]').selectOption({ label: "LLM translator" });
        const text = page.locator('textarea[name="text"]');
        await typeInto(view, text, "héllo");
        const before = model.received.length;
        await hand.click(page.locator('button[data-action="translate"]'));
        const output = page.locator('output[data-field="translation"][data-status="done"]');
        await expect
          .poll(async () => (await output.textContent())?.trim(), { timeout: stepLimitMs })
          .toBe("Bonjour le monde !");
        return model.received.slice(before).map((request) => request.headers.authorization);
      };

      // The first start: the key typed into the LLM translator's settings and saved.
      const a = await start("velquist-service-secret-a-");
      let form = await settingsOf(a);
      await form.locator('select[name="provider"]').selectOption("openai-compatible");
      // The provider's own fields show above the key before the person goes on.
      await form.locator('input[name="apiPath"]').waitFor({ timeout: stepLimitMs });
      // The address and the key typed, the model's name pasted from another program.
      await typeInto(a, form.locator('input[name="apiBase"]'), model.baseUrl);
      const modelField = form.locator('input[name="model"]');
      await modelField.scrollIntoViewIfNeeded();
      await a.hand.click(modelField);
      await modelField.fill("");
      await a.hand.paste("fake-model");
      await expect.poll(() => modelField.inputValue(), { timeout: stepLimitMs }).toBe("fake-model");
      await typeInto(a, form.locator('input[name="apiKey"]'), apiKey);
      const save = form.locator('button[type="submit"]');
      await save.scrollIntoViewIfNeeded();
      await a.hand.click(save);
      await expect
        .poll(() => form.locator('[data-field="settings-note"]').textContent(), { timeout: stepLimitMs })
        .toBe("Saved.");
      await a.page.screenshot({ path: join(shots, "key-saved.png"), fullPage: true });
      expect(await translate(a)).toEqual([`Bearer ${apiKey}`]);

      const credentialsFile = await eventually(
        "the stores",
        () => findFile(profile, "credentials.json"),
        a.program.exitText,
      );
      const stores = dirname(credentialsFile);
      const logLines = () => programLogLines(env.LOCALAPPDATA);
      expect(await filesHolding([stores], apiKey)).toEqual([]);
      expect((await logLines()).filter((line) => line.includes(apiKey))).toEqual([]);
      expect(await filesHolding([env.VELQUIST_STANDIN_ROOT], tokenNamespace)).toHaveLength(1);
      a.desktop.close();
      await a.program.stop();

      // The second start: shown masked, and still used.
      const b = await start("velquist-service-secret-b-");
      form = await settingsOf(b);
      // The Translate page kept the service chosen there before.
      await expect
        .poll(() => b.page.locator('select[name="service"] option:checked').textContent(), { timeout: stepLimitMs })
        .toBe("LLM translator");
      await expect.poll(() => form.locator('input[name="apiKey"]').inputValue(), { timeout: stepLimitMs }).toBe(apiKey);
      expect(await form.locator('input[name="apiKey"]').getAttribute("type")).toBe("password");
      await b.page.screenshot({ path: join(shots, "key-after-restart.png"), fullPage: true });
      expect(await translate(b)).toEqual([`Bearer ${apiKey}`]);
      b.desktop.close();
      await b.program.stop();

      // An earlier version's stores: the key in credentials.json only.
      expect(basename(stores)).toBe("config");
      const earlier = await startAccountStoresLine(dirname(stores), env.VELQUIST_STANDIN_ROOT);
      await earlier.call("account_secure_token_clear", { namespace: tokenNamespace });
      await earlier.call("client_kv_store_mutate", {
        fileName: "credentials.json",
        entries: [{ key: legacyKey, value: { apiKey } }],
        deletedKeys: [],
      });
      await earlier.end();
      expect(await filesHolding([stores], apiKey)).toEqual([credentialsFile]);
      expect(await filesHolding([env.VELQUIST_STANDIN_ROOT], tokenNamespace)).toEqual([]);

      // The third start moves it to the credential store and uses it.
      const c = await start("velquist-service-secret-c-");
      await eventually(
        "the key moved out of credentials.json",
        async () => ((await filesHolding([stores], apiKey)).length === 0 ? true : undefined),
        c.program.exitText,
      );
      form = await settingsOf(c);
      await expect.poll(() => form.locator('input[name="apiKey"]').inputValue(), { timeout: stepLimitMs }).toBe(apiKey);
      expect(await translate(c)).toEqual([`Bearer ${apiKey}`]);
      expect(await filesHolding([stores], apiKey)).toEqual([]);
      expect((await logLines()).filter((line) => line.includes(apiKey))).toEqual([]);
      expect(await filesHolding([env.VELQUIST_STANDIN_ROOT], tokenNamespace)).toHaveLength(1);
      c.desktop.close();
    },
    testLimitMs,
  );
});
