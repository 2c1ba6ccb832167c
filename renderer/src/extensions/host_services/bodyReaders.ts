// Response bodies the VMs pull chunk by chunk. A read waits at most
// `bodyReadStallMs` for data; a body nobody reads for `bodyExpiryMs` is
// cancelled, so abandoned responses do not keep connections open.
import type { HostLog } from "../host/hostLog";
import type { BodySource } from "./httpTransport";

export const bodyReadStallMs = 30000;
export const bodyExpiryMs = 300000;

// A block's bytes cross to the worker and into the VM as one buffer copy, never as a list of
// numbers built, serialised and rebuilt element by element.
export type BodyReadAnswer = { done: true } | { done: false; value: Uint8Array };

// A view into a larger buffer is copied out, so that posting it does not clone the rest.
function own_bytes(chunk: Uint8Array): Uint8Array {
  return chunk.byteOffset === 0 && chunk.byteLength === chunk.buffer.byteLength ? chunk : chunk.slice();
}

interface BodyReader {
  source: BodySource;
  expiry: ReturnType<typeof setTimeout> | null;
  // Reads of one body are served one after another.
  tail: Promise<unknown> | null;
  onChunk?: (bytes: Uint8Array) => void;
}

// Touched only on the renderer's event loop.
export class BodyReaders {
  private readonly readers = new Map<string, BodyReader>();

  constructor(private readonly log: HostLog) {}

  get size(): number {
    return this.readers.size;
  }

  register(instanceId: string, source: BodySource, onChunk?: (bytes: Uint8Array) => void): string {
    const bodyStreamId = crypto.randomUUID();
    const key = `${instanceId}:${bodyStreamId}`;
    const reader: BodyReader = { source, expiry: null, tail: null, onChunk };
    this.readers.set(key, reader);
    this.armExpiry(key, reader, instanceId, bodyStreamId);
    return bodyStreamId;
  }

  private armExpiry(key: string, reader: BodyReader, instanceId: string, bodyStreamId: string): void {
    if (reader.expiry) clearTimeout(reader.expiry);
    reader.expiry = setTimeout(() => {
      if (this.readers.get(key) !== reader) return;
      this.readers.delete(key);
      reader.source.cancel().catch(() => {});
      this.log({
        kind: "expected-skip",
        event: "extension.runtime.expected-skip",
        fields: { stage: "fetch-body-expired", extensionId: instanceId, bodyStreamId },
      });
    }, bodyExpiryMs);
  }

  private remove(key: string, reader: BodyReader): void {
    if (reader.expiry) clearTimeout(reader.expiry);
    reader.expiry = null;
    if (this.readers.get(key) === reader) this.readers.delete(key);
  }

  read(instanceId: string, bodyStreamId: string): Promise<BodyReadAnswer> {
    const key = `${instanceId}:${bodyStreamId}`;
    const reader = this.readers.get(key);
    if (!reader) return Promise.reject(new Error(`fetch body stream not found: ${bodyStreamId}`));
    if (reader.expiry) clearTimeout(reader.expiry);
    reader.expiry = null;
    const run = () => this.readOnce(key, reader, instanceId, bodyStreamId);
    const next = reader.tail ? reader.tail.then(run, run) : run();
    const tail = next.then(
      () => {},
      () => {},
    );
    reader.tail = tail;
    void tail.then(() => {
      if (reader.tail === tail) reader.tail = null;
    });
    return next;
  }

  private readOnce(key: string, reader: BodyReader, instanceId: string, bodyStreamId: string): Promise<BodyReadAnswer> {
    if (this.readers.get(key) !== reader)
      return Promise.reject(new Error(`fetch body stream not found: ${bodyStreamId}`));
    if (reader.expiry) clearTimeout(reader.expiry);
    reader.expiry = null;
    return new Promise<BodyReadAnswer>((resolve, reject) => {
      const stall = setTimeout(() => {
        this.remove(key, reader);
        reader.source.cancel().catch(() => {});
        reject(new Error(`fetch body stream ${bodyStreamId} timed out after ${bodyReadStallMs}ms waiting for data`));
      }, bodyReadStallMs);
      reader.source.read().then(
        (chunk) => {
          clearTimeout(stall);
          if (this.readers.get(key) !== reader) {
            // Timed out or cancelled meanwhile: the answer already went out.
            reject(new Error(`fetch body stream not found: ${bodyStreamId}`));
            return;
          }
          if (chunk === null) {
            this.remove(key, reader);
            resolve({ done: true });
            return;
          }
          reader.onChunk?.(chunk);
          this.armExpiry(key, reader, instanceId, bodyStreamId);
          resolve({ done: false, value: own_bytes(chunk) });
        },
        (error: unknown) => {
          clearTimeout(stall);
          this.remove(key, reader);
          reject(error);
        },
      );
    });
  }

  async cancel(instanceId: string, bodyStreamId: string): Promise<null> {
    const key = `${instanceId}:${bodyStreamId}`;
    const reader = this.readers.get(key);
    if (!reader) return null;
    this.remove(key, reader);
    try {
      await reader.source.cancel();
    } catch (error) {
      this.log({
        kind: "degraded",
        event: "extension.runtime.degraded",
        fields: {
          stage: "fetch-body-cancel",
          extensionId: instanceId,
          bodyStreamId,
          cause: String((error as Error)?.message ?? error),
        },
      });
    }
    return null;
  }

  // Whether a response body of the instance is still unread.
  holdsBodyOf(instanceId: string): boolean {
    const prefix = `${instanceId}:`;
    for (const key of this.readers.keys()) if (key.startsWith(prefix)) return true;
    return false;
  }

  // The instance went away: every body it still holds is cancelled.
  releaseInstance(instanceId: string): void {
    const prefix = `${instanceId}:`;
    for (const [key, reader] of [...this.readers]) {
      if (!key.startsWith(prefix)) continue;
      this.remove(key, reader);
      reader.source.cancel().catch(() => {});
    }
  }
}
