// The translation panel road of velquist.exe on the runtime double, as a
// person goes it on Wine's X display (road_hands.mjs); the pages are only
// looked at (road_observer.mjs). After a translation (the typed-text road):
// History opened from the main window, the card opened, "Show in panel"
// clicked; the panel's own window shows on the screen with the text and its
// translation, and its close button puts it away; the card is closed again.
//   node --experimental-websocket panel_road.mjs <DevTools port> <text> <translation> [<screen PNG>]
// Ends with "panel road: ..." and exit 0, or the failed step and exit 1.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { clickOn, makeHands, windowOfPage } from './road_hands.mjs';
import { cssText, observePage, roadLog, sleep } from './road_observer.mjs';

const [port, text, translation, screen] = process.argv.slice(2);
const { say, fail } = roadLog('panel road');
const origin = 'http://velquist.localhost';
const stepLimitMs = 60_000;

const main = await observePage(port, `${origin}/`, fail);
const hands = makeHands();
await main.waitFor('the main page ready', `!!document.querySelector('[data-page="home"][data-readiness="surface-ready"]')`);

await clickOn(main, hands, 'nav [data-section="history"]', fail);
await main.waitFor('the history card', `!!document.querySelector('[data-history-card] [data-action="open-history"]')`);
await clickOn(main, hands, '[data-history-card] [data-action="open-history"]', fail);
await main.waitFor('the card opened', `!!document.querySelector('[data-history-detail] [data-action="show-in-panel"]')`);
say('the history card is open');
await clickOn(main, hands, '[data-history-detail] [data-action="show-in-panel"]', fail);

const panel = await observePage(port, `${origin}/translation`, fail);
const source = await panel.waitFor(
  `the panel showing ${JSON.stringify(text)}`,
  `(() => { const e = document.querySelector('[data-field="panel-source"]');
    return e && e.textContent.includes(${cssText(text)}) && e.textContent.trim(); })()`,
);
await panel.waitFor(
  `the panel showing ${JSON.stringify(translation)}`,
  `[...document.querySelectorAll('[data-field="panel-result"]')].some((e) => e.textContent.includes(${cssText(translation)}))`,
);
const viewport = await panel.evaluate('({ width: innerWidth * devicePixelRatio, height: innerHeight * devicePixelRatio })');
// The panel is a window of its own on the screen, as a person sees it.
async function panelWindow(shown) {
  const until = Date.now() + stepLimitMs;
  while (Date.now() < until) {
    const frame = await windowOfPage('Vel Quist', viewport);
    if (!!frame === shown) return frame;
    await sleep(200);
  }
  fail(shown ? 'the panel never showed on the screen' : 'the panel stayed on the screen');
}
const frame = await panelWindow(true);
say(`the panel shows at ${frame.x},${frame.y} (${frame.width}x${frame.height}) with ${JSON.stringify(source)}`);

// What the person sees with the panel open, when asked for: a picture only,
// taken once the double's window has drawn (it draws twice a second).
if (screen) {
  await sleep(1000);
  await promisify(execFile)('import', ['-window', 'root', screen]).catch(() => {});
}

await clickOn(panel, hands, '[data-action="close"]', fail);
await panelWindow(false);
// Back in the main window, the card is closed as it was opened.
const closeCard = '[data-history-detail] button[aria-label="Close"]';
await clickOn(main, hands, closeCard, fail);
await main.waitFor('the card closed', `!document.querySelector('[data-history-detail]')`);
console.log(
  `panel road: History card shown in the panel with the mouse, the panel's window on the screen with ${JSON.stringify(text)} and ${JSON.stringify(translation)}, put away by its close button, the card closed`,
);
main.close();
panel.close();
process.exit(0);
