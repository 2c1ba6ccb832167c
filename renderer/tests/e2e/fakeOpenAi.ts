// A loopback OpenAI-compatible provider for the end-to-end tests: chat
// completions stream as server-sent events; a request can be held after its
// first events until the test releases it, and the model name picks a failure:
// "fail-401", "garbage" (not an event stream), "html-502" (a proxy's error
// page), "cut-off" (the stream ends after its first half) and "silent" (no
// answer at all until the client gives up).
import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";

export interface ReceivedRequest {
  path: string;
  headers: IncomingMessage["headers"];
  body: Record<string, unknown>;
}

export interface FakeOpenAi {
  baseUrl: string;
  received: ReceivedRequest[];
  // Streamed answers whose connection the client closed before the end.
  abandoned(): number;
  // The next streamed answer waits after its first half until this resolves.
  holdNext(): () => void;
  close(): Promise<void>;
}

export const fakeTranslationParts = ["Bonjour", " le", " monde", " !"];

export const badGatewayPage =
  "<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad Gateway</h1></center><hr><center>nginx</center></body></html>";

function event(content: string): string {
  return `data: ${JSON.stringify({ id: "c1", object: "chat.completion.chunk", choices: [{ index: 0, delta: { content } }] })}\n\n`;
}

// `apiKey` is the one key it accepts.
export async function startFakeOpenAi(apiKey = "sk-test-key"): Promise<FakeOpenAi> {
  const received: ReceivedRequest[] = [];
  let hold: Promise<void> | null = null;
  let abandoned = 0;
  const server: Server = createServer((request, response) => {
    // A plain page fetches it too (the benchmark's baseline).
    response.setHeader("access-control-allow-origin", "*");
    if (request.method === "OPTIONS") {
      response.writeHead(204, { "access-control-allow-headers": "*", "access-control-allow-methods": "POST" }).end();
      return;
    }
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => {
      void (async () => {
        let body: Record<string, unknown> = {};
        try {
          body = JSON.parse(Buffer.concat(chunks).toString("utf8")) as Record<string, unknown>;
        } catch {
          // Recorded as empty.
        }
        received.push({ path: request.url ?? "", headers: request.headers, body });
        if (request.url !== "/v1/chat/completions") {
          response
            .writeHead(404, { "content-type": "application/json" })
            .end(JSON.stringify({ error: { message: "not found" } }));
          return;
        }
        if (body.model === "fail-401" || request.headers.authorization !== `Bearer ${apiKey}`) {
          response.writeHead(401, { "content-type": "application/json" });
          response.end(
            JSON.stringify({ error: { message: "Incorrect API key provided", type: "invalid_request_error" } }),
          );
          return;
        }
        if (body.model === "html-502") {
          response.writeHead(502, { "content-type": "text/html" });
          response.end(badGatewayPage);
          return;
        }
        if (body.model === "silent") {
          response.on("close", () => (abandoned += 1));
          return;
        }
        if (body.model === "cut-off") {
          response.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
          response.write(event(fakeTranslationParts[0]!));
          response.end(event(fakeTranslationParts[1]!));
          return;
        }
        if (body.model === "garbage") {
          response.writeHead(200, { "content-type": "text/html" });
          response.end("<html><body>\u0000\u0001 not an event stream at all</body></html>");
          return;
        }
        response.on("close", () => {
          if (!response.writableFinished) abandoned += 1;
        });
        response.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
        const waiting = hold;
        hold = null;
        response.write(event(fakeTranslationParts[0]!));
        response.write(event(fakeTranslationParts[1]!));
        if (waiting) await waiting;
        if (response.destroyed) return;
        for (const part of fakeTranslationParts.slice(2)) response.write(event(part));
        response.end("data: [DONE]\n\n");
      })();
    });
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return {
    baseUrl: `http://127.0.0.1:${port}/v1`,
    received,
    abandoned: () => abandoned,
    holdNext: () => {
      let release: () => void = () => {};
      hold = new Promise((done) => (release = done));
      return release;
    },
    close: () =>
      new Promise((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}
