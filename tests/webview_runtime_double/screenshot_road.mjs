// The screenshot OCR road of velquist.exe on the runtime double as far as
// Wine lets it go, as a person goes it on Wine's X display (road_hands.mjs);
// the page is only looked at (road_observer.mjs). Alt+S pressed with the
// pointer over the main window: Wine has no Windows Graphics Capture, so the
// capture is refused and the main window says so.
//   node --experimental-websocket screenshot_road.mjs <DevTools port> [<screen PNG>]
// Ends with "screenshot road: ..." and exit 0, or the failed step and exit 1.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { makeHands, onScreen } from './road_hands.mjs';
import { cssText, observePage, roadLog, sleep } from './road_observer.mjs';

const [port, screen] = process.argv.slice(2);
const { say, fail } = roadLog('screenshot road');
const origin = 'http://velquist.localhost';
const notice = 'The screen area could not be captured.';

const main = await observePage(port, `${origin}/`, fail);
await main.waitFor('the main page ready', `!!document.querySelector('[data-page="home"][data-readiness="surface-ready"]')`);
const hands = makeHands();
// The keys go to the window under the pointer: the hand rests on the main
// window's navigation column, below its entries.
const rest = await main.evaluate(`(() => { const nav = document.querySelector('nav').getBoundingClientRect();
  return { x: nav.left + nav.width / 2, y: Math.min(innerHeight - 40, nav.bottom + 80) }; })()`);
const at = await onScreen(main, rest, fail);
await hands.moveTo(at.x, at.y);
await hands.rest();
await hands.press('alt+s');
const shown = await main.waitFor(
  `the main window saying "${notice}"`,
  `document.body.innerText.includes(${cssText(notice)}) && ${cssText(notice)}`,
);
say(`the main window says "${shown}"`);
if (screen) {
  await sleep(1000);
  await promisify(execFile)('import', ['-window', 'root', screen]).catch(() => {});
}
console.log(`screenshot road: Alt+S pressed over the main window, the main window says "${shown}"`);
main.close();
process.exit(0);
