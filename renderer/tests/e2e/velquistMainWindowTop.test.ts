// The main window's top edge as a person sees it, in English and Chinese,
// light and dark: the page's own title bar is the window's first row, with no
// system caption standing above it.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { ModelWindow } from "./capsuleRoad";
import { stepLimitMs, testLimitMs } from "./limits";
import { grabScreen } from "./screenPixels";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  storeSetting,
  useProgramWithFakeModel,
} from "./velquistProgram";

const looks = [
  { language: "en", theme: "light", home: "Home" },
  { language: "en", theme: "dark", home: "Home" },
  { language: "zh-Hans", theme: "light", home: "首页" },
  { language: "zh-Hans", theme: "dark", home: "首页" },
] as const;

describe.skipIf(!canRunProgram)("The main window's top edge", () => {
  const session = useProgramWithFakeModel("velquist-main-top-", { desktopControl: true });

  it(
    "is the page's own title bar, in each language and theme",
    () =>
      session.drive(async (page) => {
        const { program } = session;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        const desktop = await connectDesktopControl(program);
        const main = await eventually(
          "the main window on screen",
          async () =>
            (await desktop.call<{ windows: ModelWindow[] }>("window.list")).windows.find(
              (w) => w.label === "main" && w.visible,
            ),
          program.exitText,
        );
        const caption = 0x00c00000;
        expect(main.style & caption, "no system caption").toBe(0);
        expect(main.client_rect.top, "the page starts at the window's top").toBe(main.rect.top);
        for (const look of looks) {
          const name = `${look.language}-${look.theme}`;
          await storeSetting(page, "app.language", look.language);
          await storeSetting(page, "app.themeMode", look.theme);
          await expect
            .poll(() => page.locator("nav").first().textContent(), { timeout: stepLimitMs })
            .toContain(look.home);
          await expect
            .poll(() => page.evaluate(() => document.documentElement.dataset.theme), { timeout: stepLimitMs })
            .toBe(look.theme);
          const edge = { left: main.rect.left, top: main.rect.top, right: main.rect.right, bottom: main.rect.top + 12 };
          // The window's top rows take the theme's colours: no light strip in the dark theme.
          const lightness = await eventually(
            `the top edge drawn in the ${look.theme} theme (${name})`,
            async () => {
              const pixels = await grabScreen(desktop, edge, true);
              let sum = 0;
              for (let y = 0; y < pixels.height; y += 1)
                for (let x = 0; x < pixels.width; x += 1) sum += pixels.rgb(x, y).reduce((a, b) => a + b, 0) / 3;
              const mean = sum / (pixels.width * pixels.height);
              return (look.theme === "dark" ? mean < 100 : mean > 180) ? mean : undefined;
            },
            program.exitText,
          );
          expect(lightness, name).toBeGreaterThan(0);
          const picture = await desktop.call<{ png: string }>("screen.grab", {
            rect: {
              left: main.rect.left - 20,
              top: Math.max(0, main.rect.top - 20),
              right: main.rect.right + 20,
              bottom: main.rect.top + 160,
            },
            seen: true,
          });
          await writeFile(join(session.shots, `main-top-${name}.png`), Buffer.from(picture.png, "base64"));
        }
      }),
    testLimitMs,
  );
});
