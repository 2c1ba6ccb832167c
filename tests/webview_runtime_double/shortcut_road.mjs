// The selection shortcut road of velquist.exe on the runtime double, as a
// person goes it on Wine's X display (road_hands.mjs); the pages are only
// looked at (road_observer.mjs). In another program's window (Wine's Notepad,
// a document open in it) the first line is selected with the keys and Alt+Q
// pressed: the translation panel's own window shows the line and its
// translation from the loopback model service (model_service.mjs), asked once;
// the panel's close button puts it away and the other program is closed with
// Alt+F4.
//   node --experimental-websocket shortcut_road.mjs <DevTools port> <other window's title> <line> <service record> [<screen PNG>]
// Ends with "shortcut road: ..." and exit 0, or the failed step and exit 1.
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { promisify } from 'node:util';
import { recordedRequests, translationParts } from './model_service.mjs';
import { clickOn, makeHands, pause, windowOfPage } from './road_hands.mjs';
import { cssText, observePage, roadLog, sleep } from './road_observer.mjs';

const [port, otherTitle, line, serviceRecord, screen] = process.argv.slice(2);
const { say, fail } = roadLog('shortcut road');
const origin = 'http://velquist.localhost';
const stepLimitMs = 60_000;
const run = promisify(execFile);
const xdotool = async (...args) => (await run('xdotool', args.map(String))).stdout;
const translation = translationParts.join('');

// The other program's window as the screen shows it, or null once it is gone.
async function otherWindow() {
  try {
    const id = (await xdotool('search', '--onlyvisible', '--name', `^${otherTitle}$`)).split(/\s+/).find(Boolean);
    const shell = await xdotool('getwindowgeometry', '--shell', id);
    const value = (name) => Number(new RegExp(`^${name}=(-?\\d+)`, 'm').exec(shell)?.[1]);
    return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
  } catch {
    return null;
  }
}
async function untilOther(shown) {
  const until = Date.now() + stepLimitMs;
  while (Date.now() < until) {
    const frame = await otherWindow();
    if (!!frame === shown) return frame;
    await sleep(200);
  }
  fail(shown ? `no window "${otherTitle}" on the screen` : `"${otherTitle}" stayed on the screen`);
}

const main = await observePage(port, `${origin}/`, fail);
await main.waitFor('the main page ready', `!!document.querySelector('[data-page="home"][data-readiness="surface-ready"]')`);
const hands = makeHands();
const asked = () =>
  recordedRequests(readFileSync(serviceRecord, 'utf8')).filter((entry) =>
    JSON.stringify(entry.body.messages ?? '').includes(line),
  ).length;
const askedBefore = asked();

// The document's text is where a click puts the caret; the keys go to the
// window under the pointer, which stays there. Ctrl+Home and Shift+End select
// the first line.
const other = await untilOther(true);
say(`"${otherTitle}" shows at ${other.x},${other.y} (${other.width}x${other.height})`);
const inText = { x: other.x + Math.min(300, other.width / 3), y: other.y + other.height / 2 };
await hands.click(inText.x, inText.y);
await hands.press('ctrl+Home');
await hands.press('shift+End');
await hands.rest();
await hands.press('alt+q');

const panel = await observePage(port, `${origin}/translation`, fail);
const taken = await panel.waitFor(
  `the panel holding ${JSON.stringify(line)}`,
  `(() => { const e = document.querySelector('textarea[name="text"]');
    return e && e.value.trim() === ${cssText(line)} && e.value.trim(); })()`,
);
const result = await panel.waitFor(
  `the panel showing ${JSON.stringify(translation)}`,
  `(() => { const o = document.querySelector('output[data-field="live-result"][data-status="done"]');
    return o && o.textContent.includes(${cssText(translation)}) && o.textContent.trim(); })()`,
);
const viewport = await panel.evaluate('({ width: innerWidth * devicePixelRatio, height: innerHeight * devicePixelRatio })');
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
say(`the panel shows at ${frame.x},${frame.y} with ${JSON.stringify(taken)} and ${JSON.stringify(result)}`);
// What the person sees now, when asked for: a picture only, taken once the
// double's window has drawn (it draws twice a second).
if (screen) {
  await sleep(1000);
  await run('import', ['-window', 'root', screen]).catch(() => {});
}
const times = asked() - askedBefore;
if (times !== 1) fail(`the model service was asked ${times} times for the line, not once`);

await clickOn(panel, hands, '[data-action="close"]', fail);
await panelWindow(false);
// Alt+F4 over the other program's window, away from the program's own.
const now = await untilOther(true);
await hands.moveTo(now.x + 30, now.y + now.height / 2);
await pause(100, 200);
await hands.press('alt+F4');
await untilOther(false);
console.log(
  `shortcut road: a line selected with the keys in "${otherTitle}", Alt+Q pressed, the panel's window on the screen with ${JSON.stringify(taken)} and ${JSON.stringify(result)} (the model asked once), put away by its close button, "${otherTitle}" closed with Alt+F4`,
);
main.close();
panel.close();
process.exit(0);
