// A page of the program's browser driven through a DevTools connection of its
// own that asks for nothing but evaluations. Playwright's session records
// every request of the page and of its workers (its Network domain, the
// bodies included), which the program in use has no one doing: timed through
// it, a call of 146 KB that takes the bulk road cost 3-4 ms more. The
// benchmarks of large calls time them here, with Playwright let go first.
import { randomBytes } from "node:crypto";
import { request } from "node:http";
import type { Socket } from "node:net";

export interface BareDevtoolsPage {
  // Runs `pageFunction(arg)` in the page and answers its value (awaited).
  evaluate<Arg, Result>(pageFunction: (arg: Arg) => Result | Promise<Result>, arg?: Arg): Promise<Result>;
  close(): void;
}

interface Target {
  type: string;
  url: string;
  webSocketDebuggerUrl?: string;
}

interface Reply {
  id?: number;
  result?: { result?: { value?: unknown }; exceptionDetails?: { text?: string; exception?: { description?: string } } };
  error?: { message?: string };
}

// Client frames are masked (RFC 6455); every frame here is one text message.
function textFrame(text: string): Buffer {
  const payload = Buffer.from(text, "utf8");
  const length = payload.length;
  const head = length < 126 ? Buffer.alloc(2) : length < 0x10000 ? Buffer.alloc(4) : Buffer.alloc(10);
  head[0] = 0x81;
  if (length < 126) {
    head[1] = 0x80 | length;
  } else if (length < 0x10000) {
    head[1] = 0x80 | 126;
    head.writeUInt16BE(length, 2);
  } else {
    head[1] = 0x80 | 127;
    head.writeBigUInt64BE(BigInt(length), 2);
  }
  const mask = randomBytes(4);
  for (let i = 0; i < length; i += 1) payload[i] = payload[i]! ^ mask[i & 3]!;
  return Buffer.concat([head, mask, payload]);
}

// The browser's frames, unmasked: text messages, possibly in fragments.
class FrameReader {
  private pending: Buffer = Buffer.alloc(0);
  private fragments: Buffer[] = [];
  constructor(private readonly onMessage: (text: string) => void) {}

  push(chunk: Buffer): void {
    this.pending = this.pending.length === 0 ? chunk : Buffer.concat([this.pending, chunk]);
    for (;;) {
      if (this.pending.length < 2) return;
      const fin = (this.pending[0]! & 0x80) !== 0;
      const opcode = this.pending[0]! & 0x0f;
      let length = this.pending[1]! & 0x7f;
      let at = 2;
      if (length === 126) {
        if (this.pending.length < 4) return;
        length = this.pending.readUInt16BE(2);
        at = 4;
      } else if (length === 127) {
        if (this.pending.length < 10) return;
        length = Number(this.pending.readBigUInt64BE(2));
        at = 10;
      }
      if (this.pending.length < at + length) return;
      const payload = this.pending.subarray(at, at + length);
      this.pending = this.pending.subarray(at + length);
      if (opcode === 0x1 || opcode === 0x0) {
        this.fragments.push(Buffer.from(payload));
        if (fin) {
          const text = Buffer.concat(this.fragments).toString("utf8");
          this.fragments = [];
          this.onMessage(text);
        }
      }
    }
  }
}

export async function openBareDevtoolsPage(port: string, isPage: (url: string) => boolean): Promise<BareDevtoolsPage> {
  const targets = (await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()) as Target[];
  const target = targets.find((each) => each.type === "page" && isPage(each.url) && each.webSocketDebuggerUrl);
  if (!target?.webSocketDebuggerUrl) throw new Error("no such page among the browser's targets");
  const address = new URL(target.webSocketDebuggerUrl);
  const socket = await new Promise<Socket>((resolve, reject) => {
    const upgrade = request({
      host: address.hostname,
      port: address.port,
      path: address.pathname,
      headers: {
        Connection: "Upgrade",
        Upgrade: "websocket",
        "Sec-WebSocket-Key": randomBytes(16).toString("base64"),
        "Sec-WebSocket-Version": "13",
      },
    });
    upgrade.once("upgrade", (_response, upgraded, head) => {
      if (head.length > 0) upgraded.unshift(head);
      resolve(upgraded);
    });
    upgrade.once("response", (response) =>
      reject(new Error(`DevTools refused the connection (${response.statusCode})`)),
    );
    upgrade.once("error", reject);
    upgrade.end();
  });
  socket.setNoDelay(true);
  let nextId = 1;
  const waiting = new Map<number, { resolve: (reply: Reply) => void; reject: (error: Error) => void }>();
  const reader = new FrameReader((text) => {
    const reply = JSON.parse(text) as Reply;
    if (reply.id === undefined) return;
    const call = waiting.get(reply.id);
    waiting.delete(reply.id);
    call?.resolve(reply);
  });
  socket.on("data", (chunk: Buffer) => reader.push(chunk));
  socket.once("close", () => {
    for (const call of waiting.values()) call.reject(new Error("the DevTools connection closed"));
    waiting.clear();
  });

  const send = (method: string, params: unknown) =>
    new Promise<Reply>((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { resolve, reject });
      socket.write(textFrame(JSON.stringify({ id, method, params })));
    });

  return {
    async evaluate(pageFunction, arg) {
      const expression = `(${pageFunction.toString()})(${arg === undefined ? "" : JSON.stringify(arg)})`;
      const reply = await send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
      if (reply.error) throw new Error(reply.error.message ?? "Runtime.evaluate failed");
      const details = reply.result?.exceptionDetails;
      if (details) throw new Error(details.exception?.description ?? details.text ?? "the page's function threw");
      return reply.result?.result?.value as never;
    },
    close() {
      socket.destroy();
    },
  };
}
