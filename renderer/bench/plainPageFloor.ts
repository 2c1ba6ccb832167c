// The floor of a large call from the page: a plain page of the program's own
// browser (no scripts of ours, no policy) POSTs the same bytes to a loopback
// HTTP server of the benchmark's and reads an answer of the same size. What
// native does with the call is measured apart and added to it.
//
// The page is opened by DevTools' own endpoint and driven through a bare
// DevTools connection (see bareDevtoolsPage.ts), as the program's page is.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { openBareDevtoolsPage, type BareDevtoolsPage } from "./bareDevtoolsPage";

export interface PlainPageFloor {
  page: BareDevtoolsPage;
  // POST /carry?answer=<bytes>: the body read whole, then that many bytes back
  // (the body's length first).
  carryUrl: string;
  close(): void;
}

export async function openPlainPageFloor(devtoolsPort: string): Promise<PlainPageFloor> {
  const server: Server = createServer((request, response) => {
    if (request.method !== "POST") {
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      response.end("<!doctype html><title>plain</title>");
      return;
    }
    const answerBytes = Number(new URL(request.url ?? "/", "http://127.0.0.1").searchParams.get("answer") ?? 0);
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => {
      // The body as one piece, as a server that reads the call would.
      const body = Buffer.concat(chunks);
      const answer = Buffer.alloc(Math.max(2, answerBytes), 0x61);
      answer.write(String(body.length));
      response.writeHead(200, { "Content-Type": "text/plain; charset=utf-8", "Content-Length": answer.length });
      response.end(answer);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  const opened = await fetch(`http://127.0.0.1:${devtoolsPort}/json/new?${origin}/plain`, { method: "PUT" });
  if (!opened.ok) throw new Error(`the browser opened no plain page (${opened.status})`);
  let page: BareDevtoolsPage | undefined;
  for (let tries = 0; !page; tries += 1) {
    try {
      page = await openBareDevtoolsPage(devtoolsPort, (url) => url.startsWith(`${origin}/plain`));
      // Loaded: its document is the server's.
      if ((await page.evaluate(() => document.title)) !== "plain") {
        page.close();
        page = undefined;
        throw new Error("not loaded yet");
      }
    } catch (error) {
      if (tries > 50) throw error;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  return {
    page,
    carryUrl: `${origin}/carry`,
    close() {
      page?.close();
      server.close();
    },
  };
}
