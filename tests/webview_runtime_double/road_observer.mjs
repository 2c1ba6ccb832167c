// What a road reads of a page on the runtime double: the double's browser's
// DevTools channel, used only to look (the document's state, where an element
// shows), never to act on the page.
const stepLimitMs = 60_000;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// say(text) prints one step; fail(text) prints the failed step and ends the road.
export function roadLog(name) {
  const started = Date.now();
  const say = (text) => console.log(`${name} (${((Date.now() - started) / 1000).toFixed(1)} s): ${text}`);
  const fail = (text) => {
    say(`FAILED: ${text}`);
    process.exit(1);
  };
  return { say, fail };
}

export const cssText = (text) => JSON.stringify(text);

// The page at the address, attached as a flat session of its own.
export async function observePage(port, url, fail) {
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

  const until = Date.now() + stepLimitMs;
  let target;
  while (!target && Date.now() < until) {
    const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
    target = targets.find((t) => t.type === 'page' && t.url === url);
    if (!target) await sleep(200);
  }
  if (!target) fail(`no page ${url} on the double`);
  ({ sessionId } = await call('Target.attachToTarget', { targetId: target.id, flatten: true }));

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
    const limit = Date.now() + stepLimitMs;
    let last;
    while (Date.now() < limit) {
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

  // The expression's value once it holds within ms, or null: what a person
  // sees after an action, before trying it again.
  async function within(expression, ms) {
    const limit = Date.now() + ms;
    while (Date.now() < limit) {
      try {
        const value = await evaluate(expression);
        if (value) return value;
      } catch {
        // Read again.
      }
      await sleep(100);
    }
    return null;
  }

  // Where the element shows in the page, once it is enabled and inside the viewport.
  async function reach(selector) {
    return waitFor(
      `${selector} shown in the viewport`,
      `(() => { const e = document.querySelector(${cssText(selector)});
      if (!e || e.disabled) return null; const r = e.getBoundingClientRect();
      if (r.width === 0 || r.top < 0 || r.bottom > innerHeight) return null;
      return { x: r.left + r.width / 2, y: r.top + r.height / 2, width: r.width, height: r.height }; })()`,
    );
  }

  const close = () => socket.close();
  return { evaluate, waitFor, within, reach, close };
}
