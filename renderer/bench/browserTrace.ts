// A DevTools trace of every process of a program's browser (its pages'
// renderer, the GPU and browser processes), taken over the browser's own
// endpoint: no page is attached, so no page is made to draw as if visible.
// Needs a WebSocket (Node 20: NODE_OPTIONS=--experimental-websocket).
import { writeFile } from "node:fs/promises";

const categories = [
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  "disabled-by-default-devtools.timeline.frame",
  "v8",
  "v8.execute",
  "disabled-by-default-v8.gc",
  "blink.user_timing",
  "toplevel",
  "scheduler",
  "benchmark",
  "input",
  "ipc",
];

export interface BrowserTrace {
  stop(path: string): Promise<void>;
}

export async function startBrowserTrace(devtoolsPort: string): Promise<BrowserTrace> {
  const Socket = (globalThis as { WebSocket?: typeof WebSocket }).WebSocket;
  if (!Socket) throw new Error("a browser trace needs a WebSocket: run with NODE_OPTIONS=--experimental-websocket");
  const { webSocketDebuggerUrl } = (await (await fetch(`http://127.0.0.1:${devtoolsPort}/json/version`)).json()) as {
    webSocketDebuggerUrl: string;
  };
  const socket = new Socket(webSocketDebuggerUrl);
  await new Promise((opened, failed) => {
    socket.onopen = opened;
    socket.onerror = failed;
  });
  let id = 0;
  const answers = new Map<number, (result: Record<string, unknown>) => void>();
  let completed: ((stream: string) => void) | null = null;
  socket.onmessage = (message) => {
    const data = JSON.parse(String(message.data)) as {
      id?: number;
      method?: string;
      result?: Record<string, unknown>;
      params?: { stream?: string };
    };
    if (data.id !== undefined) answers.get(data.id)?.(data.result ?? {});
    else if (data.method === "Tracing.tracingComplete") completed?.(data.params!.stream!);
  };
  let closed = "";
  socket.onclose = (event) => {
    closed = `the browser's DevTools connection closed (${event.code} ${event.reason})`;
    console.log(`[bench] ${closed} at ${performance.now().toFixed(0)} ms, after ${id} calls`);
    for (const answer of answers.values()) answer({});
  };
  const call = (method: string, params: Record<string, unknown> = {}) =>
    new Promise<Record<string, unknown>>((answered, failed) => {
      if (closed) return failed(new Error(closed));
      id += 1;
      answers.set(id, answered);
      socket.send(JSON.stringify({ id, method, params }));
    });
  await call("Tracing.start", {
    transferMode: "ReturnAsStream",
    traceConfig: { recordMode: "recordAsMuchAsPossible", traceBufferSizeInKb: 800_000, includedCategories: categories },
  });
  return {
    async stop(path) {
      const stream = new Promise<string>((done) => (completed = done));
      await call("Tracing.end");
      const handle = await stream;
      const parts: string[] = [];
      for (;;) {
        const chunk = (await call("IO.read", { handle, size: 1 << 16 })) as { data: string; eof: boolean };
        parts.push(chunk.data);
        if (chunk.eof) break;
      }
      await call("IO.close", { handle });
      socket.close();
      await writeFile(path, parts.join(""));
    },
  };
}
