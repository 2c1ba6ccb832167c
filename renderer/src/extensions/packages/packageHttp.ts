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

// A body larger than its reader takes, refused before or while it comes.
export class BodyTooLargeError extends Error {
  constructor(
    readonly url: string,
    readonly limit: number,
    readonly announced?: number,
  ) {
    super(announced === undefined ? `${url} is over ${limit} bytes` : `${url} announces ${announced} bytes`);
    this.name = "BodyTooLargeError";
  }
}

// A GET's whole body, at most maxBytes; with timeoutMs the whole read is cut
// off after it, not only the connection.
export async function getBytes(
  url: string,
  { timeoutMs, maxBytes = maxBodyBytes }: { timeoutMs?: number; maxBytes?: number } = {},
): Promise<{ status: number; bytes: Uint8Array }> {
  const controller = new AbortController();
  const timer = timeoutMs === undefined ? undefined : setTimeout(() => controller.abort(), timeoutMs);
  try {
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
        connectTimeout: timeoutMs ?? requestTimeoutMs,
      },
      controller.signal,
    );
    const announced = Number(head.headers.find(([name]) => name.toLowerCase() === "content-length")?.[1]);
    if (Number.isFinite(announced) && announced > maxBytes) {
      await head.body?.cancel();
      throw new BodyTooLargeError(url, maxBytes, announced);
    }
    const chunks: Uint8Array[] = [];
    let size = 0;
    for (;;) {
      const chunk = await head.body?.read();
      if (!chunk) break;
      size += chunk.length;
      if (size > maxBytes) {
        await head.body?.cancel();
        throw new BodyTooLargeError(url, maxBytes);
      }
      chunks.push(chunk);
    }
    const bytes = new Uint8Array(size);
    let offset = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, offset);
      offset += chunk.length;
    }
    return { status: head.status, bytes };
  } finally {
    if (timer !== undefined) clearTimeout(timer);
  }
}

export async function getText(url: string): Promise<FetchedText> {
  try {
    const { status, bytes } = await getBytes(url);
    return { status, text: new TextDecoder().decode(bytes) };
  } catch (error) {
    if (error instanceof BodyTooLargeError) throw new Error(`Response too large: ${url}`);
    throw error;
  }
}
