// The typed-text road of velquist.exe on the runtime double, driven as a
// person would: the mouse and the keys reach the main page through the double's
// Chromium as DevTools input events (Input.dispatchMouseEvent and
// Input.dispatchKeyEvent, at a person's pace), and what the page shows is read
// back from its document. The LLM translator is pointed at a loopback model
// service of this script's, which the program reaches over WinHTTP from the
// Windows side; the translation has to show on the page.
//   node --experimental-websocket typed_text_road.mjs <DevTools port>
// Prints one line per step; ends with "typed-text road: ..." and exit 0, or
// the step that failed and exit 1.
import { createServer } from 'node:http';

const [port] = process.argv.slice(2);
const origin = 'http://velquist.localhost';
const stepLimitMs = 60_000;
const translationParts = ['Bonjour', ' le', ' monde', ' !'];
const typedText = 'Hello world!';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// A person's pauses vary a little.
const pause = (from, to) => sleep(from + Math.random() * (to - from));

// --- the loopback model service: OpenAI-style chat completions as events ---
const received = [];
const service = createServer((request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    let body = {};
    try {
      body = JSON.parse(Buffer.concat(chunks).toString('utf8'));
    } catch {
      // Recorded as empty.
    }
    received.push({
      path: request.url,
      authorization: request.headers.authorization,
      userAgent: request.headers['user-agent'] ?? '',
      body,
    });
    if (request.url !== '/v1/chat/completions' || request.headers.authorization !== 'Bearer sk-test-key') {
      response.writeHead(401, { 'content-type': 'application/json' });
      response.end(JSON.stringify({ error: { message: 'Incorrect API key provided' } }));
      return;
    }
    response.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
    for (const content of translationParts) {
      const chunk = { id: 'c1', object: 'chat.completion.chunk', choices: [{ index: 0, delta: { content } }] };
      response.write(`data: ${JSON.stringify(chunk)}\n\n`);
    }
    response.end('data: [DONE]\n\n');
  });
});
await new Promise((resolve) => service.listen(0, '127.0.0.1', resolve));
const serviceBase = `http://127.0.0.1:${service.address().port}/v1`;

// --- DevTools --------------------------------------------------------------
const version = await (await fetch(`http://127.0.0.1:${port}/json/version`)).json();
const socket = new WebSocket(version.webSocketDebuggerUrl);
await new Promise((resolve, reject) => {
  socket.onopen = resolve;
  socket.onerror = reject;
});
let next = 0;
const waiting = new Map();
socket.addEventListener('message', (event) => {
  const message = JSON.parse(event.data);
  const answer = waiting.get(message.id);
  if (!answer) return;
  waiting.delete(message.id);
  if (message.error) answer.reject(new Error(`${answer.method}: ${message.error.message}`));
  else answer.resolve(message.result ?? {});
});
let sessionId;
const call = (method, params = {}) =>
  new Promise((resolve, reject) => {
    const id = ++next;
    waiting.set(id, { resolve, reject, method });
    socket.send(JSON.stringify({ id, method, params, sessionId }));
  });

const started = Date.now();
const say = (text) => console.log(`typed-text road (${((Date.now() - started) / 1000).toFixed(1)} s): ${text}`);
function fail(text) {
  say(`FAILED: ${text}`);
  process.exit(1);
}

async function evaluate(expression) {
  const { result, exceptionDetails } = await call('Runtime.evaluate', {
    expression,
    returnByValue: true,
    awaitPromise: true,
  });
  if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
  return result.value;
}

// Waits for what a person would see: the expression's value, read from the page.
async function waitFor(what, expression) {
  const until = Date.now() + stepLimitMs;
  let last;
  while (Date.now() < until) {
    try {
      last = await evaluate(expression);
      if (last) return last;
    } catch (error) {
      last = String(error);
    }
    await sleep(100);
  }
  fail(`${what} (last read: ${JSON.stringify(last)})`);
}

const cssText = (selector) => JSON.stringify(selector);
let pointer = { x: 5, y: 5 };
async function moveTo(x, y) {
  const steps = 8;
  const from = pointer;
  for (let i = 1; i <= steps; i++) {
    pointer = { x: from.x + ((x - from.x) * i) / steps, y: from.y + ((y - from.y) * i) / steps };
    await call('Input.dispatchMouseEvent', { type: 'mouseMoved', x: pointer.x, y: pointer.y });
    await sleep(15);
  }
}

// Where the element shows, once it is enabled and inside the viewport: the
// road only aims at what a person sees in the window as it opens (what lies
// below, as the settings form's Save button, is reached with the keys).
async function reach(selector) {
  return waitFor(`${selector} shown in the viewport`, `(() => { const e = document.querySelector(${cssText(selector)});
    if (!e || e.disabled) return null; const r = e.getBoundingClientRect();
    if (r.width === 0 || r.top < 0 || r.bottom > innerHeight) return null;
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, width: r.width, height: r.height }; })()`);
}

// A person aims at where the element is now: a form that grows while the
// hand moves (a field appearing above) is followed.
async function aim(selector) {
  for (let turn = 0; turn < 10; turn++) {
    const rect = await reach(selector);
    await moveTo(rect.x, rect.y);
    await pause(60, 120);
    const now = await reach(selector);
    if (Math.abs(now.x - pointer.x) < now.width / 4 && Math.abs(now.y - pointer.y) < now.height / 4) return now;
  }
  fail(`${selector} kept moving away from the pointer`);
}

async function click(selector) {
  const rect = await aim(selector);
  const at = { x: rect.x, y: rect.y, button: 'left', clickCount: 1 };
  await call('Input.dispatchMouseEvent', { type: 'mousePressed', ...at });
  await pause(80, 120);
  await call('Input.dispatchMouseEvent', { type: 'mouseReleased', ...at });
  await pause(150, 250);
}

const namedKeys = {
  Tab: { code: 'Tab', windowsVirtualKeyCode: 9 },
  Enter: { code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' },
};
async function press(key, { shift = false, ctrl = false, commands } = {}) {
  const modifiers = (shift ? 8 : 0) | (ctrl ? 2 : 0);
  const named = namedKeys[key];
  const upper = key.toUpperCase();
  const keyCode = named?.windowsVirtualKeyCode ?? upper.charCodeAt(0);
  const code = named?.code ?? (/[A-Z]/.test(upper) ? `Key${upper}` : undefined);
  const base = { key, code, windowsVirtualKeyCode: keyCode, modifiers };
  const down = named?.text ? { type: 'keyDown', text: named.text } : { type: 'rawKeyDown' };
  await call('Input.dispatchKeyEvent', { ...down, ...base, ...(commands ? { commands } : {}) });
  await pause(50, 90);
  await call('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
  await pause(80, 140);
}

async function type(text) {
  for (const character of text) {
    const base = { key: character, text: character, unmodifiedText: character };
    const upper = character.toUpperCase();
    if (/[A-Z]/.test(upper)) Object.assign(base, { code: `Key${upper}`, windowsVirtualKeyCode: upper.charCodeAt(0) });
    await call('Input.dispatchKeyEvent', { type: 'keyDown', ...base });
    await pause(30, 60);
    await call('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
    await pause(50, 110);
  }
}

// Clicks into a text field, selects what it holds and types over it.
async function fillByHand(selector, text) {
  await click(selector);
  await press('a', { ctrl: true, commands: ['selectAll'] });
  await type(text);
  const value = await evaluate(`document.querySelector(${cssText(selector)}).value`);
  if (value !== text) fail(`${selector} holds ${JSON.stringify(value)} after typing ${JSON.stringify(text)}`);
  say(`${selector} typed`);
}

// A focused select takes a person's typed letters as a choice.
async function chooseByTyping(selector, text, wanted) {
  await type(text);
  const chosen = await waitFor(
    `${selector} showing ${wanted}`,
    `(() => { const s = document.querySelector(${cssText(selector)});
      const o = s && s.selectedOptions[0]; return o && o.textContent.trim() === ${cssText(wanted)} && o.textContent.trim(); })()`,
  );
  say(`${selector} shows ${chosen}`);
}

async function focused(selector) {
  return evaluate(`document.activeElement === document.querySelector(${cssText(selector)})`);
}

// --- the road ----------------------------------------------------------------
const until = Date.now() + stepLimitMs;
let target;
while (!target && Date.now() < until) {
  const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
  target = targets.find((t) => t.type === 'page' && t.url === `${origin}/`);
  if (!target) await sleep(200);
}
if (!target) fail('no main page on the double');
({ sessionId } = await call('Target.attachToTarget', { targetId: target.id, flatten: true }));

await waitFor('the main page ready', `!!document.querySelector('[data-page="home"][data-readiness="surface-ready"]')`);
say('the main page is ready');

await click('nav [data-section="translate"]');
const form = 'form[aria-label="LLM translator settings"]';
await fillByHand(`${form} input[name="apiBase"]`, serviceBase);
await fillByHand(`${form} input[name="apiKey"]`, 'sk-test-key');
await fillByHand(`${form} input[name="model"]`, 'fake-model');
// Enter in the last field sends the form, as its Save button would.
await press('Enter');
await waitFor('the settings saved', `[...document.querySelectorAll('[data-field="settings-note"]')].some((e) => e.textContent.includes('Saved.'))`);
say(`the LLM translator points at ${serviceBase}`);

const textBox = 'textarea[name="text"]';
await fillByHand(textBox, typedText);
// Back from the text box to the service and the target language, with the keys.
await press('Tab', { shift: true });
if (!(await focused('select[name="service"]'))) fail('Shift+Tab from the text box did not reach the service list');
await chooseByTyping('select[name="service"]', 'LLM', 'LLM translator');
await press('Tab', { shift: true });
if (!(await focused('select[name="target"]'))) fail('Shift+Tab did not reach the target language');
await chooseByTyping('select[name="target"]', 'French', 'French');

await click('button[data-action="translate"]');
const shown = await waitFor(
  'the translation on the page',
  `(() => { const o = document.querySelector('output[data-field="translation"][data-status="done"]');
    return o && o.textContent.trim(); })()`,
);
const expected = translationParts.join('');
if (shown !== expected) fail(`the page shows ${JSON.stringify(shown)}, not ${JSON.stringify(expected)}`);
const asked = received.find((entry) => entry.path === '/v1/chat/completions');
if (!asked) fail('the model service was never asked');
if (!JSON.stringify(asked.body.messages ?? '').includes(typedText)) fail('the model service was not sent the typed text');
if (asked.body.stream !== true || asked.body.model !== 'fake-model') fail(`the request was ${JSON.stringify(asked.body)}`);
// The program's HTTP client sent it (WinHTTP on the Windows side), not the browser's own fetch.
if (/HeadlessChrome|Chromium/.test(asked.userAgent)) fail(`the browser sent the request itself (${asked.userAgent})`);

console.log(
  `typed-text road: "${typedText}" typed, Translate pressed, "${shown}" on the page from ${received.length} model request(s)${asked.userAgent ? ` (user agent "${asked.userAgent}")` : " (no browser user agent)"}`,
);
service.close();
process.exit(0);
