// Settles in a task of its own, after the current one: a message, which a
// hidden page does not hold back as it holds back its timers. Every wait
// posts through one channel kept for the page; its messages come in the
// order they were posted, so the waits settle in the order they were asked.
let kept: { port: MessagePort; waiting: Array<() => void> } | null = null;

export function afterThisTask(): Promise<void> {
  return new Promise((done) => {
    if (!kept) {
      const channel = new MessageChannel();
      const waiting: Array<() => void> = [];
      channel.port1.onmessage = () => waiting.shift()?.();
      kept = { port: channel.port2, waiting };
    }
    kept.waiting.push(done);
    kept.port.postMessage(null);
  });
}
