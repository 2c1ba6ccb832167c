// What a sandbox worker posts within one turn (a call's milestones, a block's stream items)
// crosses as one message: each postMessage costs a structured clone here and a task on the
// receiving thread. A request for host work (an RPC, its cancel) leaves at once, with what
// was queued before it, so the renderer starts on it while the VM finishes its turn; so does
// a call's first stream item of the turn, so the renderer shows it while the VM parses the
// rest of the block. Order is kept.
import type { WorkerOutMessage } from "./protocol";

export type WorkerOutBatch = WorkerOutMessage | WorkerOutMessage[];

const asks_host_work = (message: WorkerOutMessage) =>
  message.messageType === "rpc-request" || message.messageType === "rpc-cancel";

type StreamItem = Extract<WorkerOutMessage, { messageType: "call-stream-delta" | "call-stream-snapshot" }>;

const is_stream_item = (message: WorkerOutMessage): message is StreamItem =>
  message.messageType === "call-stream-delta" || message.messageType === "call-stream-snapshot";

export function batchedPost(send: (batch: WorkerOutMessage[]) => void): (message: WorkerOutMessage) => void {
  let batch: WorkerOutMessage[] = [];
  let scheduled = false;
  // The calls that have had a stream item this turn, by instance and call id.
  const streamed_this_turn = new Set<string>();
  const flush = () => {
    if (!batch.length) return;
    const out = batch;
    batch = [];
    send(out);
  };
  const first_stream_item = (message: WorkerOutMessage) => {
    if (!is_stream_item(message)) return false;
    const key = `${message.extensionId}\n${message.id}`;
    if (streamed_this_turn.has(key)) return false;
    streamed_this_turn.add(key);
    return true;
  };
  return (message) => {
    batch.push(message);
    const leaves_now = asks_host_work(message) || first_stream_item(message);
    if (!scheduled) {
      scheduled = true;
      queueMicrotask(() => {
        scheduled = false;
        streamed_this_turn.clear();
        flush();
      });
    }
    if (leaves_now) flush();
  };
}

// A handler that throws for one message still gets the ones after it, as separate messages did;
// the first error is thrown again once all have been handled.
export function eachOutMessage(data: WorkerOutBatch, handler: (message: WorkerOutMessage) => void): void {
  if (!Array.isArray(data)) {
    handler(data);
    return;
  }
  let failed = false;
  let first: unknown;
  for (const message of data) {
    try {
      handler(message);
    } catch (error) {
      if (!failed) first = error;
      failed = true;
    }
  }
  if (failed) throw first;
}
