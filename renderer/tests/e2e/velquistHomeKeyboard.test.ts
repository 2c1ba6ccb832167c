// The home page's quick translation as a person at the keyboard meets it: from
// the typed text, Tab goes through the controls in the order they are shown
// (the service above, then the target language beside the Translate button).
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { stepLimitMs, testLimitMs } from "./limits";
import { person } from "./person";
import {
  canRunProgram,
  connectDesktopControl,
  type RunningProgram,
  screenshotFolder,
  startVelquist,
} from "./velquistProgram";

describe.skipIf(!canRunProgram)("the home page at the keyboard in the real program", () => {
  let stop: (() => Promise<void>) | undefined;
  afterAll(() => stop?.(), testLimitMs);

  it(
    "goes from the typed text to the service, the target and Translate, as they are shown",
    async () => {
      const program: RunningProgram = await startVelquist("velquist-home-keyboard-", (stopper) => (stop = stopper), {
        desktopControl: true,
      });
      const { page } = program;
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      const desktop = await connectDesktopControl(program);
      const { click, type } = person(desktop);
      const card = page.locator('[data-page="home"] form').first();
      const text = card.locator('textarea[name="text"]');
      await click(text);
      await type("Good morning");
      await expect.poll(() => text.inputValue(), { timeout: stepLimitMs }).toBe("Good morning");
      await page.screenshot({ path: join(await screenshotFolder("velquist-home-keyboard-"), "home.png") });

      const focused = () =>
        page.evaluate(() => {
          const element = document.activeElement;
          return element?.getAttribute("name") ?? element?.getAttribute("data-action") ?? element?.tagName ?? "";
        });
      for (const expected of ["service", "target", "translate"]) {
        await new Promise((done) => setTimeout(done, 200 + Math.floor(Math.random() * 200)));
        await desktop.call("keys", { keys: "Tab" });
        await expect.poll(focused, { timeout: stepLimitMs }).toBe(expected);
      }
    },
    testLimitMs,
  );
});
