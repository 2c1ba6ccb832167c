// The settings road of velquist.exe on the runtime double, as a person goes
// it on Wine's X display (road_hands.mjs); the pages are only looked at
// (road_observer.mjs).
//   node --experimental-websocket settings_road.mjs change <DevTools port> [<screen PNG>]
//     Settings opened from the main window's navigation, the interface
//     language changed to Japanese with the keys: the window speaks Japanese.
//   node --experimental-websocket settings_road.mjs kept <DevTools port>
//     In the program started again: the window speaks Japanese from its
//     start, and Settings shows the language chosen.
// Ends with "settings road: ..." and exit 0, or the failed step and exit 1.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { clickOn, makeHands } from './road_hands.mjs';
import { cssText, observePage, roadLog, sleep } from './road_observer.mjs';

const [phase, port, screen] = process.argv.slice(2);
const { say, fail } = roadLog(`settings road (${phase})`);
const origin = 'http://velquist.localhost';
const chosen = '日本語';
// The navigation's and the page's texts in the two languages.
const english = { settings: 'Settings', language: 'Interface language' };
const japanese = { settings: '設定', language: '表示言語' };
const navSettings = 'nav [data-section="settings"]';
const languageList = 'select[name="uiLanguage"]';

const page = await observePage(port, `${origin}/`, fail);
const hands = makeHands();

await page.waitFor('the main page ready', `!!document.querySelector('[data-page="home"][data-readiness="surface-ready"]')`);

const textOf = (selector) => `(document.querySelector(${cssText(selector)})?.textContent.trim() ?? null)`;
const shownChoice = `(document.querySelector(${cssText(languageList)})?.selectedOptions[0]?.textContent.trim() ?? null)`;

async function openSettings(texts) {
  await page.waitFor(`the navigation's "${texts.settings}"`, `${textOf(navSettings)} === ${cssText(texts.settings)}`);
  // A click that opens nothing (the window still taking its place) is made again.
  const open = `!!document.querySelector(${cssText(languageList)})`;
  for (let click = 0; click < 3; click++) {
    await clickOn(page, hands, navSettings, fail);
    if (await page.within(open, 10_000)) break;
    say(`"${texts.settings}" clicked, the settings page did not open`);
  }
  await page.waitFor(`the settings page open`, open);
  say(`"${texts.settings}" clicked, the settings page is open`);
}

// The language list's label: clicking it puts the keys on the list without
// opening it.
const languageLabel = `label:has(> ${languageList})`;

if (phase === 'change') {
  await openSettings(english);
  await page.waitFor('the label "Interface language"', `${textOf(languageLabel)}?.startsWith(${cssText(english.language)})`);
  await clickOn(page, hands, languageLabel, fail);
  await page.waitFor('the language list focused', `document.activeElement === document.querySelector(${cssText(languageList)})`);
  // Alt+Down opens the list; Down moves from the item shown to Japanese, which
  // a person reads off the open list; Enter picks it. The choice is stored
  // through the program, and the list then shows what is stored.
  const listOpen = `document.querySelector(${cssText(languageList)}).matches(':open')`;
  const stepsToChosen = `(() => { const s = document.querySelector(${cssText(languageList)});
    const at = [...s.options].findIndex((o) => o.textContent.trim() === ${cssText(chosen)});
    return at - s.selectedIndex; })()`;
  if (!((await page.evaluate(stepsToChosen)) > 0)) fail(`${chosen} is not below the language shown`);
  // On a busy machine the list can miss the Alt+Down and take it as a Down,
  // which moves the item shown: a person presses it again and counts the
  // steps on the list once it is open.
  for (let press = 0; press < 3; press++) {
    await hands.press('alt+Down');
    if (await page.within(listOpen, 5_000)) break;
    say('Alt+Down pressed, the language list did not open');
  }
  await page.waitFor('the language list open', listOpen);
  await hands.rest();
  const steps = await page.evaluate(stepsToChosen);
  for (let step = 0; step < Math.abs(steps); step++) await hands.press(steps > 0 ? 'Down' : 'Up');
  await hands.press('Return');
  // The double's browser is Linux's, where Enter's character opens a list
  // again: a person who sees it open closes it with Escape.
  await sleep(300);
  if (await page.evaluate(listOpen)) {
    await hands.press('Escape');
    await page.waitFor('the language list closed', `!${listOpen}`);
  }
  const now = await page.waitFor(`the list showing ${chosen}`, `${shownChoice} === ${cssText(chosen)} && ${shownChoice}`);
  say(`the language list shows ${now}`);
  await page.waitFor(`the window in Japanese`, `${textOf(navSettings)} === ${cssText(japanese.settings)}`);
  // What the person sees now, when asked for: a picture only, taken once the
  // double's window has drawn (it draws twice a second).
  if (screen) {
    await sleep(1000);
    await promisify(execFile)('import', ['-window', 'root', screen]).catch(() => {});
  }
  console.log(`settings road: Settings opened with the mouse, the language list set to ${chosen} with the keys (Alt+Down, Down, Enter), the list closed, the window speaks Japanese ("${japanese.settings}")`);
} else if (phase === 'kept') {
  await openSettings(japanese);
  const shown = await page.waitFor(`the list showing ${chosen}`, `${shownChoice} === ${cssText(chosen)} && ${shownChoice}`);
  await page.waitFor(`the label "${japanese.language}"`, `${textOf(languageLabel)}?.startsWith(${cssText(japanese.language)})`);
  console.log(`settings road: after the restart the window speaks Japanese, Settings opened with the mouse shows ${shown}`);
} else {
  fail(`no phase ${phase}`);
}
page.close();
process.exit(0);
