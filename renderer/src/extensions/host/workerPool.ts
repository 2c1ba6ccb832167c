// The sandbox workers of one renderer document and which instance runs on
// which; instances are spread by the length of their source text.
import type { SandboxWorkerHandle, WorkerInMessage, WorkerOutMessage } from "../sandbox/protocol";

export const unknownLogicalProcessors = 4;

export function sandboxPoolSize(logicalProcessors: number | undefined): number {
  const count =
    typeof logicalProcessors === "number" && Number.isFinite(logicalProcessors) && logicalProcessors > 0
      ? logicalProcessors
      : unknownLogicalProcessors;
  return Math.max(2, Math.min(Math.floor(count / 4), 4));
}

export interface PooledWorker {
  readonly handle: SandboxWorkerHandle;
  // The sum of the weights of the instances assigned to it.
  load: number;
  readonly serial: number;
}

export interface WorkerPoolEvents {
  onMessage(worker: PooledWorker, message: WorkerOutMessage): void;
  // A worker crashed; it is already out of the pool and its instances unassigned.
  onWorkerFailed(worker: PooledWorker, message: string, instanceIds: string[]): void;
}

// Touched only on the renderer's event loop.
export class SandboxWorkerPool {
  private readonly workers: PooledWorker[] = [];
  private readonly assignments = new Map<string, PooledWorker>();
  private readonly weights = new Map<string, number>();
  private serials = 0;

  constructor(
    readonly size: number,
    private readonly createWorker: () => SandboxWorkerHandle,
    private readonly events: WorkerPoolEvents,
  ) {}

  get workerCount(): number {
    return this.workers.length;
  }

  workerOf(instanceId: string): PooledWorker | undefined {
    return this.assignments.get(instanceId);
  }

  instancesOf(worker: PooledWorker): string[] {
    return [...this.assignments].filter(([, assigned]) => assigned === worker).map(([id]) => id);
  }

  loads(): number[] {
    return this.workers.map((worker) => worker.load);
  }

  assign(instanceId: string, weight: number): PooledWorker {
    const existing = this.assignments.get(instanceId);
    if (existing) return existing;
    let worker: PooledWorker;
    if (this.workers.length < this.size) {
      worker = this.spawn();
      worker.load = weight;
    } else {
      worker = this.workers.reduce((least, next) => (next.load < least.load ? next : least));
      worker.load += weight;
    }
    this.assignments.set(instanceId, worker);
    this.weights.set(instanceId, weight);
    return worker;
  }

  release(instanceId: string): void {
    const worker = this.assignments.get(instanceId);
    if (worker) worker.load = Math.max(0, worker.load - (this.weights.get(instanceId) ?? 0));
    this.assignments.delete(instanceId);
    this.weights.delete(instanceId);
  }

  // Assigns with weight 0 when needed; used for messages sent before a parse.
  post(instanceId: string, message: WorkerInMessage): void {
    this.assign(instanceId, 0).handle.post(message);
  }

  // Replies go only to an instance that still has a worker.
  postIfAssigned(instanceId: string, message: WorkerInMessage): boolean {
    const worker = this.assignments.get(instanceId);
    if (!worker) return false;
    worker.handle.post(message);
    return true;
  }

  // A dead worker never answers again: it leaves the pool, so that the next
  // assignment creates a fresh one, and its instances lose their assignment.
  fail(worker: PooledWorker, message: string): void {
    const index = this.workers.indexOf(worker);
    if (index < 0) return;
    this.workers.splice(index, 1);
    const instanceIds = this.instancesOf(worker);
    for (const id of instanceIds) {
      this.assignments.delete(id);
      this.weights.delete(id);
    }
    try {
      worker.handle.terminate();
    } catch {
      // Already gone.
    }
    this.events.onWorkerFailed(worker, message, instanceIds);
  }

  isLive(worker: PooledWorker): boolean {
    return this.workers.includes(worker);
  }

  private spawn(): PooledWorker {
    const worker: PooledWorker = { handle: this.createWorker(), load: 0, serial: (this.serials += 1) };
    this.workers.push(worker);
    worker.handle.onMessage((message) => {
      if (this.isLive(worker)) this.events.onMessage(worker, message);
    });
    worker.handle.onError((message) => this.fail(worker, message));
    return worker;
  }
}
