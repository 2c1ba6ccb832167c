// Ends the renderer of the double's browser target whose page is at the given
// URL, as a renderer crash would: node crash_page.mjs <DevTools port> <url>.
// Run with --experimental-websocket (Node 20).
const [port, url] = process.argv.slice(2);
const version = await (await fetch(`http://127.0.0.1:${port}/json/version`)).json();
const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
const target = targets.find((t) => t.type === 'page' && t.url === url);
if (!target) {
  console.error(`no page at ${url}: ${targets.map((t) => t.url).join(', ')}`);
  process.exit(2);
}
const socket = new WebSocket(version.webSocketDebuggerUrl);
await new Promise((resolve, reject) => {
  socket.onopen = resolve;
  socket.onerror = reject;
});
let next = 0;
const call = (method, params = {}, sessionId) =>
  new Promise((resolve) => {
    const id = ++next;
    const listen = (event) => {
      const message = JSON.parse(event.data);
      if (message.id === id) {
        socket.removeEventListener('message', listen);
        resolve(message.result ?? {});
      }
    };
    socket.addEventListener('message', listen);
    socket.send(JSON.stringify({ id, method, params, sessionId }));
  });
const { sessionId } = await call('Target.attachToTarget', { targetId: target.id, flatten: true });
// Page.crash is never answered: the renderer is gone before it could.
void call('Page.crash', {}, sessionId);
await new Promise((resolve) => setTimeout(resolve, 500));
process.exit(0);
