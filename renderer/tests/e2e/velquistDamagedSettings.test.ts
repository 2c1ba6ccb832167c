// A damaged settings.json in the real program: the next start stops on the
// storage screen, which names the file; one press of "Set it aside and start
// with defaults" starts with default settings, while the copy beside it still
// holds the damaged bytes.
import { readFile, readdir, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { describe, expect, it } from "vitest";
import { stepLimitMs, testLimitMs } from "./limits";
import { person } from "./person";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  findFileUnder,
  screenshotFolder,
  storeSetting,
  useProgramProfile,
} from "./velquistProgram";

describe.skipIf(!canRunProgram)("a damaged settings file in the real program", () => {
  const profile = useProgramProfile("velquist-damaged-settings-");
  const start = (prefix: string) => profile.start(prefix, { desktopControl: true });

  it(
    "stops on the storage screen, and one press sets the file aside and starts with defaults",
    async () => {
      const shots = await screenshotFolder("velquist-damaged-settings-");
      // A first start leaves a setting of the person's in settings.json.
      const first = await start("velquist-damaged-settings-a-");
      await first.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      await storeSetting(first.page, "translation.defaultTargetLang", "fr");
      const settings = await eventually(
        "settings.json written",
        async () => {
          const found = await findFileUnder(profile.folder, "settings.json");
          return found && (await readFile(found, "utf8")).includes('"fr"') ? found : undefined;
        },
        first.exitText,
      );
      await first.stop();

      // Cut off in the middle of a write by something else.
      const damaged = (await readFile(settings, "utf8")).slice(0, 40);
      await writeFile(settings, damaged);
      const second = await start("velquist-damaged-settings-b-");
      const page = second.page;
      await page.waitForSelector("[data-startup-fatal]", { timeout: stepLimitMs });
      expect(await page.textContent("[data-startup-fatal] h1 + p")).toBe(
        "settings.json in the data folder is damaged and can\u2019t be read. Set it aside to start with default settings (a copy is kept), or open the data folder to look at it.",
      );
      await page.screenshot({ path: join(shots, "storage-damaged-settings.png") });
      const hand = person(await connectDesktopControl(second));
      // One press: the button's words are its promise, the start with defaults follows.
      await hand.click(page.locator("[data-startup-set-aside]"));
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      expect(await page.$("[data-startup-fatal]")).toBeNull();
      await page.screenshot({ path: join(shots, "storage-damaged-settings-started.png") });
      const kept = (await readdir(dirname(settings))).filter((name) =>
        /^settings\.broken-\d{8}-\d{6}\.json$/.test(name),
      );
      expect(kept).toHaveLength(1);
      expect(await readFile(join(dirname(settings), kept[0]!), "utf8")).toBe(damaged);
      // The defaults: the person's French target went with the damaged file.
      await hand.click(page.locator('nav [data-section="settings"]'));
      const target = page.locator('select[name="defaultTargetLang"]');
      await target.waitFor({ timeout: stepLimitMs });
      expect(await target.inputValue()).not.toBe("fr");
      expect(await readFile(join(dirname(settings), kept[0]!), "utf8")).toBe(damaged);
    },
    testLimitMs,
  );
});
