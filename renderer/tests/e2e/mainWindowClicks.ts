// Clicks in the main window as a person makes them: with the desktop's mouse
// where the element is drawn, an element out of sight brought into view with
// the wheel first.
import type { Locator, Page } from "playwright-core";
import { type ModelWindow, screenPointOf } from "./capsuleRoad";
import type { DesktopControl } from "./desktopControl";

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
// How long a click's answer may take before the person clicks again.
const answerWaitMs = 10_000;
type Box = { x: number; y: number; width: number; height: number };

// Where the element rests once the page has stopped moving: a wheel turn
// scrolls a moment later, on a loaded machine several turns in one go.
export async function restingBox(element: Locator): Promise<Box | null> {
  let last = await element.boundingBox();
  for (let look = 0; look < 40; look += 1) {
    await pause(150);
    const now = await element.boundingBox();
    if (now && last && now.x === last.x && now.y === last.y && now.height === last.height) return now;
    last = now;
  }
  return last;
}

// A click where the element is drawn, with the desktop's mouse; an element
// out of sight below is brought into view with the wheel, as a person does,
// who clicks once the page has stopped scrolling and the element is there.
// A click that shows nothing is made again, as a person would once they see
// nothing happened: on a loaded desktop a click right after the wheel has
// now and then reached the page as a press on its empty root. They wait long
// enough for a slow answer first: a second click on a menu button or a
// switch that was only slow would undo the first.
export async function clickAsAPerson(
  page: Page,
  desktop: DesktopControl,
  selector: string,
  answered?: () => Promise<boolean>,
): Promise<void> {
  for (let attempt = 0; attempt < 3; attempt += 1) {
    await clickOnce(page, desktop, selector);
    if (!answered) return;
    const started = Date.now();
    while (Date.now() - started < answerWaitMs) {
      if (await answered().catch(() => true)) return;
      await pause(100);
    }
  }
}

async function clickOnce(page: Page, desktop: DesktopControl, selector: string): Promise<void> {
  const element = page.locator(selector);
  await element.waitFor({ state: "visible" });
  const mainWindow = async () =>
    (await desktop.call<{ windows: ModelWindow[] }>("window.list")).windows.find(
      (window) => window.label === "main" && window.visible,
    );
  let main = await mainWindow();
  if (!main) throw new Error("the main window is not shown");
  // Another program's window over it: the person brings it forward by its title bar first
  // (the page's own, its top 32 pixels).
  if (!main.foreground) {
    const caption = {
      x: Math.round((main.client_rect.left + main.client_rect.right) / 2),
      y: main.client_rect.top + 16,
    };
    await desktop.call("cursor.move", caption);
    await pause(200);
    await desktop.call("mouse", { action: "down", ...caption });
    await pause(50);
    await desktop.call("mouse", { action: "up", ...caption });
    await pause(200);
    main = (await mainWindow()) ?? main;
  }
  const height = main.client_rect.bottom - main.client_rect.top;
  const centre = {
    x: Math.round((main.client_rect.left + main.client_rect.right) / 2),
    y: Math.round((main.client_rect.top + main.client_rect.bottom) / 2),
  };
  for (let turn = 0; turn < 40; turn += 1) {
    const box = await restingBox(element);
    if (box && box.y >= 0 && box.y + box.height <= height - 8) {
      const drawnThere = await element.evaluate(
        (shown, at) => {
          const hit = document.elementFromPoint(at.x, at.y);
          return hit !== null && (hit === shown || shown.contains(hit));
        },
        { x: box.x + box.width / 2, y: box.y + box.height / 2 },
      );
      if (drawnThere) break;
    }
    await desktop.call("cursor.move", centre);
    await desktop.call("mouse", { action: "wheel", delta: box && box.y < 0 ? 120 : -120 });
  }
  const at = await screenPointOf(element, main);
  await desktop.call("cursor.move", at);
  await pause(300);
  await desktop.call("mouse", { action: "down", ...at });
  await pause(50);
  await desktop.call("mouse", { action: "up", ...at });
}
