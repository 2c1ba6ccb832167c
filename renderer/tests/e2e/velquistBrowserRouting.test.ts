// A service routed by the page a person reads, in the real program on the
// stand-in desktop: the loopback model's translator is set to answer only for
// one site, and a selection is translated at once in the mini panel (which
// leaves the browser in front). A word double-clicked in a browser showing
// that site goes to the translator; once the rule names another site, the
// same road leaves it out of the run and of the panel, and the model is not
// asked.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { programLogLines } from "./desktopControl";
import { describe, expect, it } from "vitest";
import { openCapsuleDesk, fox } from "./capsuleRoad";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  eventually,
  loopbackTranslatorRef,
  pickLoopbackTranslator,
  programPage,
  storeCapabilityConditions,
  useProgramWithFakeModel,
} from "./velquistProgram";

// The translator answers only for pages of `site`.
const routeOnlyFor = (page: Page, site: string) =>
  storeCapabilityConditions(page, (record) => record.refKey === loopbackTranslatorRef, {
    browserUrl: { include: [site] },
  });

describe.skipIf(!canRunProgram)("routing by the browser's page in the real program", () => {
  const session = useProgramWithFakeModel("velquist-browser-routing-", { desktopControl: true });

  it(
    "sends a word read on the rule's site to the routed service, and leaves the service out on another site",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        await routeOnlyFor(page, "docs.example.org");
        // Settings: instant translation of a selection, in the mini panel.
        await page.click('nav [data-section="settings"]');
        await page.click('button[role="switch"]#selectionInstantEnabled');
        await page.waitForSelector('button[role="switch"]#selectionInstantEnabled[data-state="checked"]');
        await page.selectOption('select[name="selectionInstantPresentation"]', "mini");
        await eventually(
          "the native side told of the mini panel",
          async () =>
            (await programLogLines(program.temp)).some((line) =>
              line.includes("[selection-instant-translation] config enabled=true presentation=mini"),
            )
              ? true
              : undefined,
          exited,
        );
        const desk = await openCapsuleDesk(program, fox, {
          browserPage: { title: "Fox facts", url: "https://docs.example.org/animals/fox" },
        });
        const light = await programPage(program, "/main-light.html");
        light.setDefaultTimeout(stepLimitMs);
        const llm = light.locator(
          '[data-surface="mini"] [data-source-view="LLM translator"] output[data-field="mini-result"]',
        );
        const asked = (word: string) => fake.received.some((request) => JSON.stringify(request.body).includes(word));

        // On the rule's site: the routed translator answers.
        await desk.doubleClick("brown");
        await light.waitForSelector('[data-surface="mini"] [data-field="mini-source"]:text("brown")');
        await expect.poll(() => llm.textContent(), { timeout: stepLimitMs }).toBe("Bonjour le monde !");
        expect(asked("brown"), "the routed model was asked for the word").toBe(true);
        expect(
          (await desk.windows()).find((w) => w.hwnd === desk.editor)?.foreground,
          "the browser stays in front",
        ).toBe(true);
        await desk.pageShot(join(shots, "routed.png"), "capsule");

        // The rule now names another site: the same road leaves the translator out.
        await routeOnlyFor(page, "news.example.com");
        await desk.doubleClick("quick");
        await light.waitForSelector('[data-surface="mini"] [data-field="mini-source"]:text("quick")');
        // The run ends without the translator: the mini panel stops waiting and names no service.
        await light.waitForSelector('[data-surface="mini"] [data-field="mini-translating"]', { state: "detached" });
        expect(await light.locator('[data-surface="mini"] [data-source-view]').count()).toBe(0);
        expect(asked("quick"), "the model was not asked off the rule's site").toBe(false);
        await desk.pageShot(join(shots, "left-out.png"), "capsule");
      }),
    testLimitMs,
  );
});
