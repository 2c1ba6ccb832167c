// A loopback language detection service for the end-to-end tests, and an
// extension package whose detector asks it: each text's language is the one
// the test sets; an answer can be held until the test lets it go, as a slow
// network would hold it.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { zipArchive } from "./packageFiles";

export interface HeldDetector {
  url: string;
  // The texts asked about, in order.
  asked: string[];
  language: string;
  // The next answer waits until the function it gives is called; `arrived`
  // resolves once that request is in.
  holdNext(): { arrived: Promise<void>; release: () => void };
  close(): Promise<void>;
}

export async function startHeldDetector(language: string): Promise<HeldDetector> {
  let hold: { arrived: () => void; released: Promise<void> } | null = null;
  const detector: HeldDetector = {
    url: "",
    asked: [],
    language,
    holdNext: () => {
      let arrived: () => void = () => {};
      let release: () => void = () => {};
      const arrival = new Promise<void>((done) => (arrived = done));
      hold = { arrived, released: new Promise((done) => (release = done)) };
      return { arrived: arrival, release };
    },
    close: () =>
      new Promise((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
  const server: Server = createServer((request, response) => {
    response.setHeader("access-control-allow-origin", "*");
    if (request.method === "OPTIONS") {
      response.writeHead(204, { "access-control-allow-headers": "*", "access-control-allow-methods": "POST" }).end();
      return;
    }
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => {
      void (async () => {
        detector.asked.push(Buffer.concat(chunks).toString("utf8"));
        const waiting = hold;
        hold = null;
        if (waiting) {
          waiting.arrived();
          await waiting.released;
        }
        if (response.destroyed) return;
        response
          .writeHead(200, { "content-type": "application/json" })
          .end(JSON.stringify({ language: detector.language }));
      })();
    });
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  detector.url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/detect`;
  return detector;
}

export const heldDetectorExtensionId = "extension:community/acme-tools.held-detector";

// An installed detector that asks the loopback service at `url`.
export function heldDetectorPackage(url: string): Buffer {
  const manifest = {
    id: "held-detector",
    manifestVersion: 1,
    name: "Held Detector",
    version: "1.0.0",
    author: "Acme Tools <dev@acme.example>",
    main: "main.js",
    permissions: ["network"],
    capabilities: [
      {
        id: "detect",
        label: "Detect",
        kind: "language-detection",
        input: "text",
        output: "language-detection-result",
      },
    ],
  };
  const script = `
defineExtension(__velquistManifest, {
  capabilities: {
    detect: async function (ctx) {
      var text = ctx.input && typeof ctx.input.text === "string" ? ctx.input.text : "";
      var response = await fetch(${JSON.stringify(url)}, { method: "POST", body: text, signal: ctx.signal });
      var answer = await response.json();
      return { language: answer.language, provider: "held-detector" };
    },
  },
});
`;
  return zipArchive([
    { name: "manifest.json", content: JSON.stringify(manifest) },
    { name: "main.js", content: script },
  ]);
}
