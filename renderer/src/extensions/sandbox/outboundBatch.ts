// What a sandbox worker posts within one turn (a call's milestones and its first request, a
// block's stream items and the next read) crosses as one message: each postMessage costs a
// structured clone here and a task on the receiving thread. Order is kept.
import type { WorkerOutMessage } from "./protocol";

export type WorkerOutBatch = WorkerOutMessage | WorkerOutMessage[];

export function batchedPost(send: (batch: WorkerOutMessage[]) => void): (message: WorkerOutMessage) => void {
  let batch: WorkerOutMessage[] | null = null;
  return (message) => {
    if (batch) {
      batch.push(message);
      return;
    }
    const started: WorkerOutMessage[] = [message];
    batch = started;
    queueMicrotask(() => {
      batch = null;
      send(started);
    });
  };
}

// A handler that throws for one message still gets the ones after it, as separate messages did;
// the first error is thrown again once all have been handled.
export function eachOutMessage(data: WorkerOutBatch, handler: (message: WorkerOutMessage) => void): void {
  if (!Array.isArray(data)) return handler(data);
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
