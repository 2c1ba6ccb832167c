// Sends one extension request: through the shell's HTTP service first and,
// when that send fails without an abort, through the native fallback path.
import {
  fallbackDataMarker,
  fallbackEndMarker,
  shellBodyEndMarker,
  shellHttpCommands,
  type FallbackResponse,
  type HttpClientConfig,
  type ShellFetchSendAnswer,
} from "./httpTypes";
import { answeredBytes } from "../../core/bytes";
import type { NativeInvoke, PluginInvoke } from "./nativeBridge";

export const requestCancelledMessage = "Request cancelled";

// A response body pulled chunk by chunk; null is the end.
export interface BodySource {
  read(): Promise<Uint8Array | null>;
  cancel(): Promise<void>;
  // Starts fetching the next chunk before anyone asks (at most one ahead).
  readAhead?(): void;
}

export interface HttpResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  body: BodySource | null;
  path: "shell" | "fallback";
}

const nullBodyStatuses = new Set([101, 103, 204, 205, 304]);

export function cancelledError(): Error {
  const error = new Error(requestCancelledMessage);
  error.name = "AbortError";
  return error;
}

// Settles with the promise, or rejects as cancelled once the signal aborts.
function raceAbort<T>(promise: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) return Promise.reject(cancelledError());
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(cancelledError());
    signal.addEventListener("abort", onAbort, { once: true });
    promise.then(
      (value) => {
        signal.removeEventListener("abort", onAbort);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener("abort", onAbort);
        reject(error);
      },
    );
  });
}

function asBytes(answer: unknown): Uint8Array {
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]);
  return answeredBytes(answer, "HTTP body chunk is not a byte list");
}

interface MarkedChunk {
  data: Uint8Array;
  end: boolean;
}

// Wraps a chunk source whose last chunk may carry data before its end marker.
// Reading ahead keeps one read in flight: the next chunk travels while the
// reader is still busy with the last one, reads still go one at a time.
class MarkedBodySource implements BodySource {
  private ended = false;
  private cancelled = false;
  private ahead: Promise<MarkedChunk> | null = null;
  private aheadWanted = false;

  constructor(
    private readonly readChunk: () => Promise<MarkedChunk>,
    private readonly cancelBody: () => Promise<unknown>,
  ) {}

  readAhead(): void {
    this.aheadWanted = true;
    if (!this.ahead && !this.ended) this.ahead = this.nextChunk();
  }

  private nextChunk(): Promise<MarkedChunk> {
    const chunk = this.readChunk();
    // Held until asked for; a failure after a cancel is nobody's concern.
    chunk.catch(() => {});
    return chunk;
  }

  async read(): Promise<Uint8Array | null> {
    if (this.ended) return null;
    const pending = this.ahead ?? this.nextChunk();
    this.ahead = null;
    const { data, end } = await pending;
    if (end) {
      this.ended = true;
      return data.length > 0 ? data : null;
    }
    if (this.aheadWanted && !this.cancelled && !this.ahead) this.ahead = this.nextChunk();
    return data;
  }

  async cancel(): Promise<void> {
    this.cancelled = true;
    this.ahead = null;
    if (this.ended) return;
    this.ended = true;
    await this.cancelBody();
  }
}

function shellBody(plugin: PluginInvoke, rid: number): BodySource {
  return new MarkedBodySource(
    async () => {
      const bytes = asBytes(await plugin(shellHttpCommands.readBody, { rid }));
      if (bytes.length === 0) return { data: bytes, end: true };
      const marker = bytes[bytes.length - 1];
      return { data: bytes.subarray(0, bytes.length - 1), end: marker === shellBodyEndMarker };
    },
    () => plugin(shellHttpCommands.cancelBody, { rid }),
  );
}

function fallbackBody(native: NativeInvoke, bodyStreamId: string): BodySource {
  return new MarkedBodySource(
    async () => {
      const bytes = asBytes(await native("extensionHttpFallbackReadBody", { bodyStreamId }));
      const marker = bytes.length > 0 ? bytes[bytes.length - 1] : undefined;
      if (marker !== fallbackDataMarker && marker !== fallbackEndMarker) {
        throw new Error(`Invalid extension HTTP fallback body chunk marker: ${marker}`);
      }
      return { data: bytes.subarray(0, bytes.length - 1), end: marker === fallbackEndMarker };
    },
    () => native("extensionHttpFallbackCancelBody", { bodyStreamId }),
  );
}

export class HttpTransport {
  constructor(
    private readonly native: NativeInvoke,
    private readonly plugin: PluginInvoke,
  ) {}

  // Answers the head of the response with its body, or fails. A response
  // with a status outside 200..599 is refused and its body dropped.
  async send(config: HttpClientConfig, signal: AbortSignal): Promise<HttpResponseHead> {
    const head = await this.sendOnce(config, signal);
    if (!Number.isInteger(head.status) || head.status < 200 || head.status > 599) {
      head.body?.cancel().catch(() => {});
      throw new Error(`Unsupported HTTP response status: ${head.status}`);
    }
    const bodiless = nullBodyStatuses.has(head.status) || (head.path === "fallback" && config.method === "HEAD");
    if (bodiless && head.body) {
      head.body.cancel().catch(() => {});
      head.body = null;
    }
    // The shell's first block is on its way while the head goes to the reader.
    if (head.path === "shell") head.body?.readAhead?.();
    return head;
  }

  private async sendOnce(config: HttpClientConfig, signal: AbortSignal): Promise<HttpResponseHead> {
    if (signal.aborted) throw cancelledError();
    try {
      return await this.sendThroughShell(config, signal);
    } catch {
      if (signal.aborted) throw cancelledError();
      return this.sendThroughFallback(config, signal);
    }
  }

  private async sendThroughShell(config: HttpClientConfig, signal: AbortSignal): Promise<HttpResponseHead> {
    const rid = (await raceAbort(this.plugin(shellHttpCommands.fetch, { clientConfig: config }), signal)) as number;
    const onAbort = () => {
      this.plugin(shellHttpCommands.cancel, { rid }).catch(() => {});
    };
    signal.addEventListener("abort", onAbort, { once: true });
    try {
      const sending = this.plugin(shellHttpCommands.send, { rid }) as Promise<ShellFetchSendAnswer>;
      const answer = await raceAbort(sending, signal).catch((error: unknown) => {
        // A response that arrives after the abort still holds a body.
        if (signal.aborted) {
          sending
            .then(
              (late) => this.plugin(shellHttpCommands.cancelBody, { rid: late.rid }),
              () => {},
            )
            .catch(() => {});
        }
        throw error;
      });
      return {
        status: answer.status,
        statusText: answer.statusText ?? "",
        url: answer.url ?? "",
        headers: Array.isArray(answer.headers) ? answer.headers : [],
        body: shellBody(this.plugin, answer.rid),
        path: "shell",
      };
    } finally {
      signal.removeEventListener("abort", onAbort);
    }
  }

  private async sendThroughFallback(config: HttpClientConfig, signal: AbortSignal): Promise<HttpResponseHead> {
    const requestId = crypto.randomUUID();
    const onAbort = () => {
      this.native("extensionHttpFallbackCancelRequest", { requestId }).catch(() => {});
    };
    signal.addEventListener("abort", onAbort, { once: true });
    try {
      const requesting = this.native("extensionHttpFallbackRequest", {
        requestId,
        request: config,
      }) as Promise<FallbackResponse>;
      const answer = await raceAbort(requesting, signal).catch((error: unknown) => {
        if (signal.aborted) {
          requesting
            .then(
              (late) =>
                late.bodyStreamId
                  ? this.native("extensionHttpFallbackCancelBody", { bodyStreamId: late.bodyStreamId })
                  : null,
              () => {},
            )
            .catch(() => {});
        }
        throw error;
      });
      const bodiless =
        nullBodyStatuses.has(answer.status) || config.method === "HEAD" || answer.status < 200 || answer.status > 599;
      if (!answer.bodyStreamId && !bodiless) {
        throw new Error(`Extension HTTP fallback response missing body stream for ${config.method} ${answer.status}`);
      }
      return {
        status: answer.status,
        statusText: answer.statusText ?? "",
        url: answer.url ?? "",
        headers: Array.isArray(answer.headers) ? answer.headers : [],
        body: answer.bodyStreamId ? fallbackBody(this.native, answer.bodyStreamId) : null,
        path: "fallback",
      };
    } finally {
      signal.removeEventListener("abort", onAbort);
    }
  }
}
