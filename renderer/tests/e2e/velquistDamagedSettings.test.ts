// A damaged settings.json in the real program: the next start stops on the
// storage screen, which names the file; the person sets it aside with the
// mouse, reads where its copy is kept, and the next try starts with default
// settings while the copy still holds the damaged bytes.
import { readFile, writeFile } from "node:fs/promises";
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
    "stops on the storage screen, sets the file aside with its copy named, and starts again with defaults",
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
      await hand.click(page.locator("[data-startup-set-aside]"));
      const status = page.locator("[data-startup-fatal] [role=status]");
      const kept = await eventually(
        "the copy named",
        async () => /^The damaged file is kept as (.+)\. Press Try again/.exec((await status.textContent()) ?? "")?.[1],
        second.exitText,
      );
      expect(dirname(kept)).toBe(dirname(settings));
      expect(kept).toMatch(/settings\.broken-\d{8}-\d{6}\.json$/);
      expect(await readFile(kept, "utf8")).toBe(damaged);
      await page.screenshot({ path: join(shots, "storage-damaged-settings-kept.png") });

      await hand.click(page.locator("[data-startup-retry]"));
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      // The defaults: the person's French target went with the damaged file.
      await hand.click(page.locator('nav [data-section="settings"]'));
      const target = page.locator('select[name="defaultTargetLang"]');
      await target.waitFor({ timeout: stepLimitMs });
      expect(await target.inputValue()).not.toBe("fr");
      expect(await readFile(kept, "utf8")).toBe(damaged);
    },
    testLimitMs,
  );
});
