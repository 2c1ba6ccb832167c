// A profile whose first start came before Bing joined the translation
// default set: it holds that start's Google-only set (and the earliest
// start's detection by Google) and no Bing service. Started with this
// version, the Translate section's first choice is today's set, Google then
// Bing, as a new user's is.
import { mkdtemp, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, describe, expect, it } from "vitest";
import { stepLimitMs, testLimitMs } from "./limits";
import { canRunProgram, invokeFromPage, startVelquist, storeSetting, type RunningProgram } from "./velquistProgram";

const instanceRef = (name: string, capability: string) =>
  `capability-ref:v1:service:${encodeURIComponent(`extension:official/velquist.${name}#default`)}:${capability}`;

async function forget(page: Page, fileName: string, key: string): Promise<void> {
  const forgotten = await invokeFromPage(page, "client_kv_store_mutate", { fileName, entries: [], deletedKeys: [key] });
  if (!forgotten.ok) throw new Error(`${key} was not forgotten: ${forgotten.error}`);
}

// Whether the program's first start has finished making its defaults.
async function firstStartDone(page: Page): Promise<boolean> {
  const read = await invokeFromPage(page, "client_kv_store_read", {
    fileName: "local.json",
    key: "local.app.firstRunCompletedAt",
  });
  return read.ok && (read.value as { exists: boolean }).exists;
}

const firstChoice = (page: Page) => page.locator('select[name="service"]').locator("option:checked");

describe.skipIf(!canRunProgram)("a profile from an earlier first start", () => {
  let profile = "";
  const running: RunningProgram[] = [];
  afterAll(async () => {
    for (const program of running) await program.stop();
    if (profile) await rm(profile, { recursive: true, force: true, maxRetries: 10 });
  }, testLimitMs);

  it(
    "gets today's translation set on its next start",
    async () => {
      profile = await mkdtemp(join(tmpdir(), "velquist-earlier-profile-"));
      const env = { LOCALAPPDATA: join(profile, "local"), VELQUIST_STANDIN_ROOT: join(profile, "standin") };
      const earlier = await startVelquist("velquist-earlier-", (stop) => running.push({ stop } as RunningProgram), {
        env,
      });
      await earlier.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', {
        timeout: stepLimitMs,
      });
      // The earlier start's own first run ends before its profile is made to look older; a
      // first run cut short is another case.
      await expect.poll(() => firstStartDone(earlier.page), { timeout: stepLimitMs }).toBe(true);
      // What the earlier first start left: no Bing service, Google alone in both sets.
      await forget(earlier.page, "instances.json", "extension:official/velquist.bing-translate#default");
      await forget(earlier.page, "capability-instances.json", instanceRef("bing-translate", "translate"));
      await storeSetting(earlier.page, "translation.defaultSet", {
        capability: "translation",
        strategy: "parallel",
        members: [
          {
            capabilityInstanceRefKey: instanceRef("google-translate", "translate"),
            enabled: true,
            displayMode: "expanded",
          },
        ],
      });
      await storeSetting(earlier.page, "languageDetection.defaultSet", {
        capability: "language-detection",
        strategy: "parallel",
        members: [{ capabilityInstanceRefKey: instanceRef("google-translate", "detect-language"), enabled: true }],
      });
      await earlier.stop();
      // The earlier browser's port note goes with it, so the next start's is read.
      for (const entry of await readdir(profile, { recursive: true, withFileTypes: true })) {
        if (entry.name === "DevToolsActivePort") await rm(join(entry.parentPath, entry.name), { force: true });
      }

      const later = await startVelquist("velquist-later-", (stop) => running.push({ stop } as RunningProgram), { env });
      await later.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      await later.page.click('nav [data-section="translate"]');
      await expect
        .poll(() => firstChoice(later.page).textContent(), { timeout: stepLimitMs })
        .toBe("Default services: Google Translate, Bing Translator");
    },
    testLimitMs,
  );
});
