// The typed-text road of velquist.exe on the runtime double, as a person goes
// it on Wine's X display (road_hands.mjs); the page is only looked at
// (road_observer.mjs). The LLM translator is pointed at the loopback model
// service (model_service.mjs), which the program asks over WinHTTP from the
// Windows side; text is typed, Translate pressed, and the translation has to
// show on the page.
//   node --experimental-websocket typed_text_road.mjs <DevTools port> <service base> <service record> [<screen PNG>]
// Prints one line per step; ends with "typed-text road: ..." and exit 0, or
// the step that failed and exit 1.
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { promisify } from 'node:util';
import { apiKey, recordedRequests, translationParts } from './model_service.mjs';
import { clickOn, makeHands } from './road_hands.mjs';
import { cssText, observePage, roadLog, sleep } from './road_observer.mjs';

const [port, serviceBase, serviceRecord, screen] = process.argv.slice(2);
const { say, fail } = roadLog('typed-text road');
const origin = 'http://velquist.localhost';
const typedText = 'Hello world!';

const page = await observePage(port, `${origin}/`, fail);
const hands = makeHands();
await page.waitFor('the main page ready', `!!document.querySelector('[data-page="home"][data-readiness="surface-ready"]')`);
say('the main page is ready');

const valueOf = (selector) => `document.querySelector(${cssText(selector)})?.value`;
const focused = (selector) => `document.activeElement === document.querySelector(${cssText(selector)})`;

// Clicks into a text field, selects what it holds and types over it; what
// the page holds is read once the keys have reached it. A click that leaves
// the field without the caret (the form moved under the pointer as it
// updated) is made again, as a person who sees no caret would.
async function fillByHand(selector, text) {
  for (let click = 0; click < 3; click++) {
    await clickOn(page, hands, selector, fail);
    if (await page.within(focused(selector), 5_000)) break;
    const holder = await page.evaluate(
      `(() => { const e = document.activeElement; return e ? e.tagName + (e.name ? '[' + e.name + ']' : '') : 'nothing'; })()`,
    );
    say(`${selector} clicked, it has no caret (the keys go to ${holder})`);
  }
  await page.waitFor(`${selector} focused`, focused(selector));
  await hands.press('ctrl+a');
  await hands.type(text);
  await page.waitFor(`${selector} holding ${JSON.stringify(text)}`, `${valueOf(selector)} === ${cssText(text)}`);
  say(`${selector} typed`);
}

// A focused list takes a person's typed letters as a choice.
async function chooseByTyping(selector, text, wanted) {
  await hands.type(text);
  const chosen = await page.waitFor(
    `${selector} showing ${wanted}`,
    `(() => { const s = document.querySelector(${cssText(selector)});
      const o = s && s.selectedOptions[0]; return o && o.textContent.trim() === ${cssText(wanted)} && o.textContent.trim(); })()`,
  );
  say(`${selector} shows ${chosen}`);
}

// A click that opens nothing (the window still taking its place) is made again.
const form = 'form[aria-label="LLM translator settings"]';
for (let click = 0; click < 3; click++) {
  await clickOn(page, hands, 'nav [data-section="translate"]', fail);
  if (await page.within(`!!document.querySelector(${cssText(form)})`, 10_000)) break;
  say('"Translate" clicked, the page did not open');
}
await fillByHand(`${form} input[name="apiBase"]`, serviceBase);
await fillByHand(`${form} input[name="apiKey"]`, apiKey);
await fillByHand(`${form} input[name="model"]`, 'fake-model');
// Enter in the last field sends the form, as its Save button would.
await hands.press('Return');
await page.waitFor(
  'the settings saved',
  `[...document.querySelectorAll('[data-field="settings-note"]')].some((e) => e.textContent.includes('Saved.'))`,
);
say(`the LLM translator points at ${serviceBase}`);

const textBox = 'textarea[name="text"]';
await fillByHand(textBox, typedText);
// Back from the text box to the service and the target language, with the keys.
await hands.press('shift+Tab');
await page.waitFor('Shift+Tab from the text box reaching the service list', focused('select[name="service"]'));
await chooseByTyping('select[name="service"]', 'LLM', 'LLM translator');
await hands.press('shift+Tab');
await page.waitFor('Shift+Tab reaching the target language', focused('select[name="target"]'));
await chooseByTyping('select[name="target"]', 'French', 'French');

await clickOn(page, hands, 'button[data-action="translate"]', fail);
const shown = await page.waitFor(
  'the translation on the page',
  `(() => { const o = document.querySelector('output[data-field="translation"][data-status="done"]');
    return o && o.textContent.trim(); })()`,
);
const expected = translationParts.join('');
if (shown !== expected) fail(`the page shows ${JSON.stringify(shown)}, not ${JSON.stringify(expected)}`);
// What the person sees now, when asked for: a picture only, taken once the
// double's window has drawn (it draws twice a second).
if (screen) {
  await sleep(1000);
  await promisify(execFile)('import', ['-window', 'root', screen]).catch(() => {});
}
const received = recordedRequests(readFileSync(serviceRecord, 'utf8'));
const asked = received.find((entry) => entry.path === '/v1/chat/completions');
if (!asked) fail('the model service was never asked');
if (!JSON.stringify(asked.body.messages ?? '').includes(typedText)) fail('the model service was not sent the typed text');
if (asked.body.stream !== true || asked.body.model !== 'fake-model') fail(`the request was ${JSON.stringify(asked.body)}`);
// The program's HTTP client sent it (WinHTTP on the Windows side), not the browser's own fetch.
if (/HeadlessChrome|Chromium/.test(asked.userAgent)) fail(`the browser sent the request itself (${asked.userAgent})`);

console.log(
  `typed-text road: the translator set and "${typedText}" typed with the keys, Translate clicked, "${shown}" on the page from ${received.length} model request(s)${asked.userAgent ? ` (user agent "${asked.userAgent}")` : ' (no browser user agent)'}`,
);
page.close();
process.exit(0);
