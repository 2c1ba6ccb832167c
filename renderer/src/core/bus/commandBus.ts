// The cross-window command bus. Each window owns the commands it executes;
// a command this window does not own goes to the window that does (the main
// window unless told otherwise) through the native side, which stamps every
// message with the sender's name and a one-shot proof that the receiver
// spends before it believes the name.
import { isFailureKind, KindedError, type FailureKind } from "../failureKinds";
import { log } from "../log";

export type WindowName = "main" | "translation" | "capsule" | "ocr" | "region-translation-toolbar";

export interface BusMessage {
  readonly id: string;
  readonly args: unknown;
  readonly sender: string;
  readonly senderHost: string;
  readonly senderProof: string;
  readonly target: string;
  readonly requestId?: string;
  readonly operationId?: string;
}

export interface OutgoingBusMessage {
  readonly id: string;
  readonly args: unknown;
  readonly requestId?: string;
  readonly operationId?: string;
}

// What the bus needs of the native side; tests put two buses on one in-memory transport.
export interface BusTransport {
  send(target: string, message: OutgoingBusMessage): Promise<void>;
  spendProof(message: BusMessage): Promise<boolean>;
  subscribe(deliver: (message: BusMessage) => void): Promise<() => void>;
}

export interface BusCommandContext {
  // The window that asked: this window's own name for a local call.
  readonly sender: string;
  readonly signal?: AbortSignal;
  readonly operationId?: string;
}

export interface BusCommandDefinition {
  readonly id: string;
  // The other windows that may send it; the owning window may always run it.
  readonly senders: readonly string[];
  readonly sensitive?: boolean;
  readonly destructive?: boolean;
  // What running it does, as the native catalogue lists it; read unless said.
  readonly effect?: "read" | "write" | "destructive" | "external";
  // A text catalogue key.
  readonly descriptionKey?: string;
  run(args: unknown, context: BusCommandContext): Promise<unknown> | unknown;
}

export interface ExecuteOptions {
  readonly target?: string;
  readonly signal?: AbortSignal;
  readonly operationId?: string;
  // Without it a remote call waits as long as its signal lets it.
  readonly timeoutMs?: number;
}

// The one message id that carries an answer back to the asking window.
export const busReplyId = "command-bus.reply";
export const unknownBusCommandText = (id: string) => `unknown bus command: ${id}`;
export const refusedBusSenderText = (id: string, sender: string) => `bus command ${id} is not accepted from ${sender}`;
export const busTimeoutText = (id: string, target: string, ms: number) =>
  `bus command ${id} got no answer from ${target} within ${ms} ms`;
export const busAbortedText = (id: string) => `bus command ${id} was cancelled`;

interface Reply {
  readonly ok: boolean;
  readonly value?: unknown;
  readonly error?: string;
  // What kind of failure it was, when the command said so.
  readonly kind?: FailureKind;
}

interface Pending {
  readonly id: string;
  readonly target: string;
  readonly startedAtMs: number;
  resolve(value: unknown): void;
  reject(error: Error): void;
}

export interface InFlightEntry {
  readonly id: string;
  readonly stage: string;
  readonly ageMs: number;
}

function kindOfThrown(error: unknown): FailureKind | undefined {
  const kind = (error as { kind?: unknown } | null)?.kind;
  return isFailureKind(kind) ? kind : undefined;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : JSON.stringify(error);
}

function isReply(value: unknown): value is Reply {
  return typeof value === "object" && value !== null && typeof (value as Reply).ok === "boolean";
}

type BroadcastListener = (args: unknown, sender: string) => void;

export class CommandBus {
  private readonly commands = new Map<string, BusCommandDefinition>();
  private readonly broadcastListeners = new Map<
    string,
    { senders: readonly string[]; listeners: Set<BroadcastListener> }
  >();
  private readonly pending = new Map<string, Pending>();
  private unsubscribe: (() => void) | undefined;
  // The native side runs each send and each proof on a pool of threads, so
  // their answers and deliveries can come out of turn. A window's sends go
  // one after another, and what it receives acts in the order it came, so a
  // run's notices and its answer are seen in the order they were sent.
  private lastSend: Promise<unknown> = Promise.resolve();
  private lastTurn: Promise<unknown> = Promise.resolve();

  constructor(
    readonly windowName: string,
    private readonly transport: BusTransport,
    private readonly now: () => number = Date.now,
    private readonly newRequestId: () => string = () => crypto.randomUUID(),
  ) {}

  async connect(): Promise<void> {
    if (this.unsubscribe) return;
    this.unsubscribe = await this.transport.subscribe((message) => void this.receive(message));
  }

  disconnect(): void {
    this.unsubscribe?.();
    this.unsubscribe = undefined;
    for (const [requestId, pending] of this.pending) {
      this.pending.delete(requestId);
      pending.reject(new KindedError("cancelled", busAbortedText(pending.id)));
    }
  }

  register(definition: BusCommandDefinition): void {
    if (this.commands.has(definition.id)) throw new Error(`bus command registered twice: ${definition.id}`);
    this.commands.set(definition.id, definition);
  }

  registerAll(definitions: readonly BusCommandDefinition[]): void {
    for (const definition of definitions) this.register(definition);
  }

  owns(id: string): boolean {
    return this.commands.has(id);
  }

  list(): BusCommandDefinition[] {
    return [...this.commands.values()];
  }

  // Notices sent to every window ("broadcast"), accepted from the named senders only.
  onBroadcast(id: string, senders: readonly string[], listener: BroadcastListener): () => void {
    let entry = this.broadcastListeners.get(id);
    if (!entry) {
      entry = { senders, listeners: new Set() };
      this.broadcastListeners.set(id, entry);
    }
    entry.listeners.add(listener);
    return () => entry.listeners.delete(listener);
  }

  broadcast(id: string, args: unknown): Promise<void> {
    return this.send("broadcast", { id, args });
  }

  // A notice to one window only; it hears it through `onBroadcast` like any notice.
  notify(target: string, id: string, args: unknown): Promise<void> {
    return this.send(target, { id, args });
  }

  execute<T = unknown>(id: string, args: unknown = {}, options: ExecuteOptions = {}): Promise<T> {
    const target = options.target ?? (this.commands.has(id) ? this.windowName : "main");
    if (target === this.windowName) {
      const definition = this.commands.get(id);
      if (!definition) return Promise.reject(new KindedError("unavailable", unknownBusCommandText(id)));
      return this.runLocal(definition, args, {
        sender: this.windowName,
        signal: options.signal,
        operationId: options.operationId,
      }) as Promise<T>;
    }
    return this.executeRemote(id, args, target, options) as Promise<T>;
  }

  inFlight(): { count: number; entries: InFlightEntry[] } {
    const nowMs = this.now();
    const entries = [...this.pending.values()].map((pending) => ({
      id: pending.id,
      stage: `awaiting:${pending.target}`,
      ageMs: nowMs - pending.startedAtMs,
    }));
    return { count: entries.length, entries };
  }

  private send(target: string, message: OutgoingBusMessage): Promise<void> {
    const sent = this.lastSend.then(() => this.transport.send(target, message));
    this.lastSend = sent.catch(() => undefined);
    return sent;
  }

  // The proofs are spent side by side; each answer is handed over only once
  // every message that came before has had its own.
  private spendInTurn(message: BusMessage): Promise<boolean> {
    const proven = this.transport.spendProof(message);
    const turn = this.lastTurn.then(() => proven);
    this.lastTurn = turn.catch(() => undefined);
    return turn;
  }

  private async runLocal(
    definition: BusCommandDefinition,
    args: unknown,
    context: BusCommandContext,
  ): Promise<unknown> {
    return definition.run(args, context);
  }

  private executeRemote(id: string, args: unknown, target: string, options: ExecuteOptions): Promise<unknown> {
    if (options.signal?.aborted) return Promise.reject(new KindedError("cancelled", busAbortedText(id)));
    const requestId = this.newRequestId();
    return new Promise<unknown>((resolve, reject) => {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const finish = () => {
        this.pending.delete(requestId);
        clearTimeout(timer);
        options.signal?.removeEventListener("abort", onAbort);
      };
      const onAbort = () => {
        finish();
        reject(new KindedError("cancelled", busAbortedText(id)));
      };
      this.pending.set(requestId, {
        id,
        target,
        startedAtMs: this.now(),
        resolve: (value) => {
          finish();
          resolve(value);
        },
        reject: (error) => {
          finish();
          reject(error);
        },
      });
      options.signal?.addEventListener("abort", onAbort, { once: true });
      if (options.timeoutMs !== undefined) {
        const ms = options.timeoutMs;
        timer = setTimeout(() => {
          finish();
          reject(new KindedError("timed-out", busTimeoutText(id, target, ms)));
        }, ms);
      }
      this.send(target, { id, args, requestId, operationId: options.operationId }).catch((error: unknown) => {
        finish();
        reject(error instanceof Error ? error : new Error(errorText(error)));
      });
    });
  }

  private async receive(message: BusMessage): Promise<void> {
    try {
      if (message.id === busReplyId) return await this.receiveReply(message);
      if (message.requestId === undefined) return await this.receiveBroadcast(message);
      await this.receiveRequest(message);
    } catch (error) {
      log.degraded("[command-bus] message failed", { command: message.id, sender: message.sender }, error);
    }
  }

  private async receiveReply(message: BusMessage): Promise<void> {
    const pending = message.requestId === undefined ? undefined : this.pending.get(message.requestId);
    if (!pending) return;
    if (!(await this.spendInTurn(message))) {
      log.degraded("[command-bus] reply carried no valid proof; dropped", { command: pending.id });
      return;
    }
    // Only the window asked may answer.
    if (message.sender !== pending.target) return;
    const reply = message.args;
    if (!isReply(reply)) return pending.reject(new Error(`bus command ${pending.id} got a malformed answer`));
    if (reply.ok) pending.resolve(reply.value ?? null);
    else {
      const text = reply.error ?? "bus command failed";
      pending.reject(isFailureKind(reply.kind) ? new KindedError(reply.kind, text) : new Error(text));
    }
  }

  private async receiveBroadcast(message: BusMessage): Promise<void> {
    const entry = this.broadcastListeners.get(message.id);
    if (!entry) return;
    if (!(await this.spendInTurn(message))) {
      log.degraded("[command-bus] notice carried no valid proof; dropped", { command: message.id });
      return;
    }
    if (!entry.senders.includes(message.sender)) {
      log.degraded("[command-bus] notice from a sender it does not accept; dropped", {
        command: message.id,
        sender: message.sender,
      });
      return;
    }
    for (const listener of [...entry.listeners]) {
      try {
        listener(message.args, message.sender);
      } catch (error) {
        log.degraded("[command-bus] notice listener failed", { command: message.id }, error);
      }
    }
  }

  private async receiveRequest(message: BusMessage): Promise<void> {
    // An unproven message names a sender nobody vouched for: no answer goes back.
    if (!(await this.spendInTurn(message))) {
      log.degraded("[command-bus] request carried no valid proof; dropped", { command: message.id });
      return;
    }
    let reply: Reply;
    const definition = this.commands.get(message.id);
    if (!definition) reply = { ok: false, error: unknownBusCommandText(message.id), kind: "unavailable" };
    else if (message.sender !== this.windowName && !definition.senders.includes(message.sender)) {
      reply = { ok: false, error: refusedBusSenderText(message.id, message.sender), kind: "refused" };
    } else {
      try {
        const value = await this.runLocal(definition, message.args, {
          sender: message.sender,
          operationId: message.operationId,
        });
        reply = { ok: true, value: value ?? null };
      } catch (error) {
        const kind = kindOfThrown(error);
        reply = { ok: false, error: errorText(error), ...(kind ? { kind } : {}) };
      }
    }
    await this.send(message.sender, { id: busReplyId, args: reply, requestId: message.requestId });
  }
}
