// Once the main window is ready, the program loads what a person's first
// capsule action would otherwise load on its way (the HTTP library and the
// language detector's models), and each extension worker runs a throwaway
// call of its own at its first pause, before anyone acts: nothing is shown,
// no service is asked and nothing is logged for it. The first action then
// reaches the model service and shows its text as any later one does.
import { existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { programLogLines } from "./desktopControl";
import { openCapsuleDesk, screenPointOf, fox } from "./capsuleRoad";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  eventually,
  pickLoopbackTranslator,
  programPage,
  useProgramWithFakeModel,
} from "./velquistProgram";

// The shared libraries mapped into the program's process.
async function mappedLibraries(pid: number): Promise<string[]> {
  const maps = await readFile(`/proc/${pid}/maps`, "utf8");
  return [...new Set(maps.split("\n").map((line) => line.split(/\s+/)[5] ?? ""))].filter((path) =>
    path.includes(".so"),
  );
}

describe.skipIf(!canRunProgram)("The first capsule action's warm-up", () => {
  const session = useProgramWithFakeModel("velquist-first-action-warmup-", { desktopControl: true });

  it(
    "loads the HTTP library and the detector and warms the extension engine after start without showing, asking or logging anything",
    () =>
      session.drive(async (page) => {
        const { fake, program } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        const desk = await openCapsuleDesk(program, fox);
        try {
          // Nobody has acted yet: the library and the detector's model list are there all the same.
          const detectorModels = join(program.temp, "standin", "language-detection", "models.conf");
          const libraries = await eventually(
            "the warm-up's libraries and models",
            async () => {
              const mapped = await mappedLibraries(program.pid);
              return mapped.some((path) => /\/libcurl\.so/.test(path)) && existsSync(detectorModels)
                ? mapped
                : undefined;
            },
            exited,
          );
          expect(libraries.some((path) => /\/libcurl\.so/.test(path))).toBe(true);
          // A person looks at the screen a moment before acting: the workers' pauses come and go.
          await new Promise((resolve) => setTimeout(resolve, 1_000));
          expect(fake.received, "no service was asked").toEqual([]);
          const shown = (await desk.windows()).filter((window) => window.visible && window.label !== undefined);
          expect(
            shown.map((window) => window.label),
            "no window of the program came up but the main one",
          ).toEqual(shown.some((window) => window.label === "main") ? ["main"] : []);
          const lines = await programLogLines(program.temp);
          expect(
            lines.filter((line) => /libcurl|language detection|warm-up/i.test(line)),
            "nothing was logged for the warm-up",
          ).toEqual([]);

          // The first action goes on as any other: the word reaches the service, its text the panel.
          await desk.doubleClick("brown");
          const capsule = await desk.shown("capsule", exited);
          const capsulePage = await programPage(program, "/main-light.html");
          const translate = capsulePage.locator('[data-action="capsule-translate"]:not([disabled])');
          await translate.waitFor({ timeout: stepLimitMs });
          await desk.click(await screenPointOf(translate, capsule));
          const panel = await programPage(program, "/translation");
          await panel.waitForSelector(
            '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
            { timeout: stepLimitMs },
          );
          expect(
            await panel.locator('[data-source-view="LLM translator"] output[data-field="live-result"]').textContent(),
          ).toBe("Bonjour le monde !");
          expect(
            fake.received.filter((request) => JSON.stringify(request.body).includes("brown")),
            "the service was asked once, for the word",
          ).toHaveLength(1);
        } finally {
          desk.desktop.close();
        }
      }),
    testLimitMs,
  );
});
