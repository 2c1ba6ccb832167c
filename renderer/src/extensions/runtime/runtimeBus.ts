import type { ExtensionRuntime } from "./extensionRuntime";
import {
  capabilityCancelledCode,
  capabilityCancelledMessage,
  CapabilityCancelledError,
  type ActivitySnapshot,
  type CapabilityInvocationContext,
  type CapabilityRequest,
  type CapabilityRunner,
  type CapabilityStreamItem,
  type CapabilityTerminal,
  type LanguageDetectionPreparation,
  type SuccessTerminal,
} from "./types";

export const runtimeBusCommands = {
  run: "extensionRuntime.runCapabilityInstance",
  stream: "extensionRuntime.streamCapabilityInstance",
  cancel: "extensionRuntime.cancelCapabilityInvocation",
  activity: "extensionRuntime.getCapabilityInvocationActivity",
} as const;

export const streamEventPrefix = "extension-runtime:capability-instance-stream";
export const activityChangedEvent = "extension-runtime://capability-invocation-activity-changed";

// The command bus between windows and its events, as the runtime needs them.
export interface RuntimeBus {
  request(command: string, args?: unknown): Promise<unknown>;
  serve(command: string, handler: (args: Record<string, unknown>) => Promise<unknown>): () => void;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  emit(event: string, payload: unknown): Promise<void> | void;
}

interface StreamEvent {
  streamId: string;
  type: "snapshot" | "delta" | "done" | "error";
  data?: unknown;
  terminal?: SuccessTerminal;
  error?: { message: string; details?: string; diagnostics?: { code?: string; [key: string]: unknown } };
}

function errorPayload(error: unknown): NonNullable<StreamEvent["error"]> {
  const record = (error && typeof error === "object" ? error : {}) as Record<string, unknown>;
  const payload: NonNullable<StreamEvent["error"]> = {
    message: typeof record.message === "string" ? record.message : String(error),
  };
  if (typeof record.details === "string") payload.details = record.details;
  const code = typeof record.code === "string" ? record.code : undefined;
  const diagnostics =
    record.diagnostics && typeof record.diagnostics === "object"
      ? (record.diagnostics as Record<string, unknown>)
      : undefined;
  if (code || diagnostics) payload.diagnostics = { ...(diagnostics ?? {}), ...(code ? { code } : {}) };
  return payload;
}

// The main window's answers to the four commands; stream events go out through `emit`.
export function runtimeCommandHandlers(
  runtime: ExtensionRuntime,
  emit: RuntimeBus["emit"],
): Record<
  (typeof runtimeBusCommands)[keyof typeof runtimeBusCommands],
  (args: Record<string, unknown>) => Promise<unknown>
> {
  return {
    [runtimeBusCommands.run]: async (args) =>
      runtime.runCapabilityInstance({
        refKey: String(args.refKey),
        invocationId: args.invocationId as string | undefined,
        context: args.context as CapabilityInvocationContext,
      }),
    [runtimeBusCommands.stream]: async (args) => {
      const streamId = String(args.streamId);
      const channel = String(args.streamEvent);
      const send = (event: Omit<StreamEvent, "streamId">) => emit(channel, { streamId, ...event });
      const stream = runtime.streamCapabilityInstance({
        refKey: String(args.refKey),
        invocationId: args.invocationId as string | undefined,
        context: args.context as CapabilityInvocationContext,
      });
      void (async () => {
        try {
          for (;;) {
            const step = await stream.next();
            if (step.done) {
              await send({ type: "done", terminal: step.value });
              return;
            }
            await send({ type: step.value.kind, data: step.value.value });
          }
        } catch (error) {
          await send({ type: "error", error: errorPayload(error) });
        }
      })();
      return null;
    },
    [runtimeBusCommands.cancel]: async (args) => {
      runtime.cancelCapabilityInvocation(String(args.refKey), String(args.invocationId));
      return null;
    },
    [runtimeBusCommands.activity]: async () => runtime.getCapabilityInvocationActivitySnapshot(),
  };
}

// The main window's side: serves the four commands and broadcasts activity.
export function serveExtensionRuntime(runtime: ExtensionRuntime, bus: RuntimeBus): () => void {
  const handlers = runtimeCommandHandlers(runtime, (event, payload) => bus.emit(event, payload));
  const stops = [
    ...Object.entries(handlers).map(([command, handler]) => bus.serve(command, handler)),
    runtime.subscribeCapabilityInvocationActivity((snapshot) => void bus.emit(activityChangedEvent, snapshot)),
  ];
  return () => stops.forEach((stop) => stop());
}

// What may cross: no abort signal, no functions.
function portableContext(context: CapabilityInvocationContext | undefined): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(context ?? {})) {
    if (key === "signal" || typeof value === "function") continue;
    out[key] = value;
  }
  return out;
}

class RemoteStreamError extends Error {
  constructor(
    message: string,
    readonly details?: string,
    readonly code?: string,
  ) {
    super(message);
    this.name = code === capabilityCancelledCode ? "AbortError" : "ExtensionOperationError";
  }
}

// Another window's view of the main window's runtime manager.
export class RemoteCapabilityRunner implements CapabilityRunner {
  private activity: ActivitySnapshot = { revision: -1, running: [] };
  private readonly activityListeners = new Set<(snapshot: ActivitySnapshot) => void>();

  constructor(
    private readonly bus: RuntimeBus,
    private readonly newId: () => string = () => crypto.randomUUID(),
  ) {}

  async runCapabilityInstance(request: CapabilityRequest): Promise<CapabilityTerminal> {
    const signal = request.context?.signal;
    if (signal?.aborted) return { kind: "cancelled" };
    const invocationId = request.invocationId ?? this.newId();
    const onAbort = () =>
      void this.bus.request(runtimeBusCommands.cancel, { refKey: request.refKey, invocationId }).catch(() => {});
    signal?.addEventListener("abort", onAbort, { once: true });
    try {
      return (await this.bus.request(runtimeBusCommands.run, {
        refKey: request.refKey,
        invocationId,
        context: portableContext(request.context),
      })) as CapabilityTerminal;
    } finally {
      signal?.removeEventListener("abort", onAbort);
    }
  }

  async *streamCapabilityInstance(
    request: CapabilityRequest,
  ): AsyncGenerator<CapabilityStreamItem, SuccessTerminal, void> {
    const signal = request.context?.signal;
    if (signal?.aborted) throw new CapabilityCancelledError();
    const streamId = request.invocationId ?? this.newId();
    const channel = `${streamEventPrefix}:${streamId}`;
    const queue: StreamEvent[] = [];
    let wake: (() => void) | null = null;
    const push = (event: StreamEvent) => {
      queue.push(event);
      wake?.();
      wake = null;
    };
    const unlisten = await this.bus.listen(channel, (payload) => {
      const event = payload as StreamEvent;
      if (event && event.streamId === streamId) push(event);
    });
    const onAbort = () => {
      void this.bus
        .request(runtimeBusCommands.cancel, { refKey: request.refKey, invocationId: streamId })
        .catch(() => {});
      push({
        streamId,
        type: "error",
        error: { message: capabilityCancelledMessage, diagnostics: { code: capabilityCancelledCode } },
      });
    };
    signal?.addEventListener("abort", onAbort, { once: true });
    try {
      this.bus
        .request(runtimeBusCommands.stream, {
          refKey: request.refKey,
          invocationId: streamId,
          context: portableContext(request.context),
          streamId,
          streamEvent: channel,
        })
        .catch((error) => push({ streamId, type: "error", error: errorPayload(error) }));
      for (;;) {
        while (queue.length === 0) await new Promise<void>((resolve) => (wake = resolve));
        const event = queue.shift()!;
        if (event.type === "done") return event.terminal ?? { kind: "success" };
        if (event.type === "error") {
          const error = event.error ?? { message: "Capability stream failed" };
          throw new RemoteStreamError(error.message, error.details, error.diagnostics?.code);
        }
        yield { kind: event.type, value: event.data } as CapabilityStreamItem;
      }
    } finally {
      signal?.removeEventListener("abort", onAbort);
      await unlisten();
    }
  }

  // The main window keeps the configurations; here the request itself is the identity.
  async prepareLanguageDetectionInvocation(request: CapabilityRequest): Promise<LanguageDetectionPreparation> {
    return {
      cacheIdentity: {
        serviceConfig: {},
        capabilityConfig: structuredClone(request.capabilityInstance ?? {}),
        host: { locale: "", platform: "", version: "1.0.0" },
      },
      run: () => this.runCapabilityInstance(request),
    };
  }

  cancelCapabilityInvocation(refKey: string, invocationId: string): void {
    void this.bus.request(runtimeBusCommands.cancel, { refKey, invocationId }).catch(() => {});
  }

  // Keeps the snapshot with the highest revision; asks once when it starts listening.
  async watchActivity(listener: (snapshot: ActivitySnapshot) => void): Promise<() => void> {
    this.activityListeners.add(listener);
    const take = (snapshot: ActivitySnapshot) => {
      if (!snapshot || snapshot.revision <= this.activity.revision) return;
      this.activity = snapshot;
      for (const each of [...this.activityListeners]) each(snapshot);
    };
    const unlisten = await this.bus.listen(activityChangedEvent, (payload) => take(payload as ActivitySnapshot));
    take((await this.bus.request(runtimeBusCommands.activity)) as ActivitySnapshot);
    return async () => {
      this.activityListeners.delete(listener);
      await unlisten();
    };
  }
}
