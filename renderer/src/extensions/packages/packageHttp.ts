// GETs of appcasts, manifests and GitHub's API for installs and update
// checks, over the shell's HTTP service (the native fallback when that fails).
import { invoke, invokePlugin } from "../../core/bridge";
import { HttpTransport } from "../host_services/httpTransport";
import type { FetchedText } from "./importResolution";

export const requestTimeoutMs = 10_000;
export const userAgent = "Velquist/1.0";
// An appcast or an API answer is small; a larger body is not one.
const maxBodyBytes = 2 * 1024 * 1024;

const transport = new HttpTransport(invoke, invokePlugin);

export async function getText(url: string): Promise<FetchedText> {
  const controller = new AbortController();
  const head = await transport.send(
    {
      method: "GET",
      url,
      headers: [
        ["User-Agent", userAgent],
        ["Accept", "application/json"],
      ],
      data: null,
      maxRedirections: null,
      connectTimeout: requestTimeoutMs,
    },
    controller.signal,
  );
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const chunk = await head.body?.read();
    if (!chunk) break;
    size += chunk.length;
    if (size > maxBodyBytes) {
      await head.body?.cancel();
      throw new Error(`Response too large: ${url}`);
    }
    chunks.push(chunk);
  }
  const bytes = new Uint8Array(size);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.length;
  }
  return { status: head.status, text: new TextDecoder().decode(bytes) };
}
