// One extension instance as the renderer drives it: creates its VM, runs
// onload, calls and streams, re-creates the VM after an eviction.
import { resolveCapabilityContract, type CapabilityContract } from "../model/capabilityContract";
import { knownPermissions } from "../model/manifest";
import type { ExtensionMetadata } from "../model/metadata";
import {
  batchOutcome,
  StreamShapeTracker,
  validateCapabilityOutput,
  validateCapabilityStreamChunk,
  type StreamEmissionKind,
} from "../model/outputContract";
import type { ExtensionHostState, HostedInstance, PendingCall } from "./hostState";
import type { ProcessContext } from "./hostRpcHandlers";
import { abortError, classifyCallFailure, failureLogFields, markTimedOut } from "./outcomeRecords";
import type {
  AllMemoryReportMessage,
  CallResultMessage,
  CapabilityCompletion,
  DiagnosticEvictionResultMessage,
  LogMessage,
  MemoryReportMessage,
  ReadyMessage,
  HostInfo,
  TimingMilestone,
  TranslationCompleteness,
} from "../sandbox/protocol";

export const parseTimeoutMs = 10000;
export const onloadTimeoutMs = 10000;
export const defaultCallTimeoutMs = 30000;
export const defaultStreamInactivityMs = 30000;
export const defaultStreamDurationMs = 30000;
export const maxStreamDurationMs = 600000;
export const memoryReportTimeoutMs = 3000;
export const diagnosticEvictionTimeoutMs = 5000;

export type InstanceHostStatus = "created" | "parsed" | "active" | "evicted";

export interface CallOptions {
  timeout?: number;
  signal?: AbortSignal;
  // The declared output of a `capability.run`, when the caller already resolved it.
  contract?: Pick<CapabilityContract, "outputType" | "resultLayout">;
  diagnosticContext?: Record<string, unknown>;
}

export interface StreamOptions extends Omit<CallOptions, "timeout"> {
  inactivityTimeout?: number | null;
  maxDuration?: number;
  onTimingMilestone?: (milestone: string, observedAtMs: number) => void;
}

export interface StreamEmission {
  kind: StreamEmissionKind;
  value: unknown;
}

export interface CallTerminal {
  completion?: CapabilityCompletion;
  translationCompleteness?: TranslationCompleteness;
}

export interface CapabilityRunAnswer extends CallTerminal {
  value: unknown;
}

export interface InstanceHostInit {
  extensionId: string;
  instanceId: string;
  source: string;
  config: Record<string, unknown>;
  host: HostInfo;
  metadata: ExtensionMetadata;
  persistent: boolean;
  translations?: Record<string, unknown>;
}

function logFieldsOf(error: unknown) {
  const { reason, status } = failureLogFields(error);
  return { ...(reason ? { logReason: reason } : {}), ...(status !== undefined ? { status } : {}) };
}

const settingsMethods = /^(fields|capabilityPreference|entryField)\./;

function processContextOf(method: string): ProcessContext {
  return settingsMethods.test(method) ? "settings" : "runtime";
}

function terminalOf(message: {
  completion?: CapabilityCompletion;
  translationCompleteness?: TranslationCompleteness;
}): CallTerminal {
  const terminal: CallTerminal = {};
  if (message.completion !== undefined) terminal.completion = message.completion;
  if (message.translationCompleteness !== undefined) terminal.translationCompleteness = message.translationCompleteness;
  return terminal;
}

function withTimeout<T>(promise: Promise<T>, ms: number, message: string): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(message)), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

export class ExtensionInstanceHost implements HostedInstance {
  readonly extensionId: string;
  readonly instanceId: string;
  readonly permissions: readonly string[];
  private status: InstanceHostStatus = "created";
  private readyMetadata: ReadyMessage["metadata"] | null = null;
  private config: Record<string, unknown>;
  private reactivation: Promise<void> | null = null;
  private diagnosticEviction: Promise<unknown> | null = null;
  private diagnosticSettle: ((result: { status: "evicted" | "skipped"; blockers: string[] }) => void) | null = null;
  private runningCalls = 0;
  // No VM exists for this host: before the first parse and after terminate().
  private needsParse = true;
  private readonly logListeners = new Set<(message: LogMessage) => void>();

  constructor(
    private readonly state: ExtensionHostState,
    private readonly init: InstanceHostInit,
  ) {
    this.extensionId = init.extensionId;
    this.instanceId = init.instanceId;
    this.config = init.config;
    this.permissions = knownPermissions(init.metadata.permissions);
    if (!state.extensionRuntimeIds.has(this.instanceId))
      state.extensionRuntimeIds.set(this.instanceId, crypto.randomUUID());
  }

  getStatus(): InstanceHostStatus {
    return this.status;
  }

  getMetadata(): ExtensionMetadata {
    return this.init.metadata;
  }

  getReadyMetadata(): ReadyMessage["metadata"] | null {
    return this.readyMetadata;
  }

  getHostInfo(): HostInfo {
    return this.init.host;
  }

  get activeRpcCount(): number {
    return this.state.runningRpcCount(this.instanceId);
  }

  onLog(listener: (message: LogMessage) => void): () => void {
    this.logListeners.add(listener);
    return () => this.logListeners.delete(listener);
  }

  recordLog(message: LogMessage): void {
    for (const listener of this.logListeners) listener(message);
  }

  markEvicted(stage: string): void {
    if (this.status === "created") return;
    this.status = "evicted";
    this.state.log({
      kind: "lifecycle",
      event: "extension.runtime.lifecycle",
      fields: { stage, extensionId: this.instanceId, disposition: "evicted" },
    });
  }

  async parse(): Promise<ReadyMessage["metadata"]> {
    const state = this.state;
    // A VM of this host that is still alive goes first, so the worker holds one VM per instance.
    if (!this.needsParse && this.status !== "evicted") this.terminate();
    state.hostInstances.set(this.instanceId, this);
    state.extensionRuntimeIds.set(this.instanceId, crypto.randomUUID());
    state.pool.assign(this.instanceId, this.init.source.length);
    const secret = crypto.randomUUID();
    state.rpcSecrets.set(this.instanceId, secret);
    const ready = new Promise<ReadyMessage>((resolve, reject) => {
      state.readyCallbacks.get(this.instanceId)?.reject(new Error(`Extension ${this.extensionId} was parsed again`));
      state.readyCallbacks.set(this.instanceId, { resolve, reject });
    });
    state.post(this.instanceId, {
      messageType: "create-vm",
      extensionId: this.instanceId,
      source: this.init.source,
      config: this.config,
      host: this.init.host,
      translations: this.init.translations ?? {},
      permissions: this.init.metadata.permissions ?? [],
      rpcSecret: secret,
      persistent: this.init.persistent,
    });
    try {
      const message = await withTimeout(
        ready,
        parseTimeoutMs,
        `Parse timeout for extension ${this.extensionId} (instance ${this.instanceId})`,
      );
      this.readyMetadata = message.metadata;
      this.needsParse = false;
      this.status = "parsed";
      return message.metadata;
    } catch (error) {
      if (state.readyCallbacks.get(this.instanceId)) {
        state.readyCallbacks.delete(this.instanceId);
        state.probeWorkerOf(this.instanceId);
      }
      if (state.rpcSecrets.get(this.instanceId) === secret) {
        // A VM that answers late must not linger in the worker.
        state.postIfAssigned(this.instanceId, { messageType: "destroy-vm", extensionId: this.instanceId });
        state.cleanupInstance(this.instanceId);
      }
      throw error;
    }
  }

  async activate(): Promise<void> {
    const checkpoint = await this.state.checkpoints.read(this.extensionId);
    if (this.needsParse || this.status === "evicted") await this.parse();
    this.status = "active";
    await this.runOnload(checkpoint.previousVersion);
    const version = this.init.metadata.version;
    if (typeof version === "string" && version !== checkpoint.previousVersion) {
      await this.state.checkpoints.write(this.extensionId, version, checkpoint.generation);
    }
  }

  async activateForPreview(): Promise<void> {
    if (this.needsParse || this.status === "evicted") await this.parse();
    this.status = "active";
  }

  private async runOnload(previousVersion: string | null): Promise<void> {
    try {
      await this.call("onload", { previousVersion }, onloadTimeoutMs);
    } catch (error) {
      // A failed onload does not stop the activation.
      this.state.log({
        kind: "degraded",
        event: "extension.runtime.degraded",
        fields: { stage: "onload", extensionId: this.instanceId, cause: String((error as Error)?.message ?? error) },
      });
    }
  }

  async ensureActive(): Promise<void> {
    if (this.diagnosticEviction) await this.diagnosticEviction.catch(() => {});
    if (this.status === "active") return;
    if (this.status === "evicted") {
      this.reactivation ??= this.reactivate().finally(() => {
        this.reactivation = null;
      });
      return this.reactivation;
    }
    throw new Error(`Extension ${this.extensionId} is not active`);
  }

  private async reactivate(): Promise<void> {
    const fields = { stage: "reactivation", extensionId: this.instanceId };
    this.state.log({ kind: "step", event: "extension.runtime.step", fields });
    await this.parse();
    this.status = "active";
    await this.runOnload(null);
    this.state.log({ kind: "recovered", event: "extension.runtime.recovered", fields });
  }

  cancel(callId: string): void {
    this.state.postIfAssigned(this.instanceId, { messageType: "cancel", extensionId: this.instanceId, id: callId });
  }

  updateConfig(config: Record<string, unknown>): void {
    this.config = config;
    this.state.postIfAssigned(this.instanceId, { messageType: "update-config", extensionId: this.instanceId, config });
  }

  async getMemoryUsage(): Promise<string | null> {
    const reply = await this.state.request<MemoryReportMessage>(
      this.instanceId,
      { messageType: "get-memory", extensionId: this.instanceId, id: crypto.randomUUID() },
      memoryReportTimeoutMs,
    );
    return reply?.dump ?? null;
  }

  async getAllMemoryUsage(): Promise<AllMemoryReportMessage["reports"] | null> {
    const reply = await this.state.request<AllMemoryReportMessage>(
      this.instanceId,
      { messageType: "get-all-memory", extensionId: this.instanceId, id: crypto.randomUUID() },
      memoryReportTimeoutMs,
    );
    return reply?.reports ?? null;
  }

  terminate(): void {
    this.state.postIfAssigned(this.instanceId, { messageType: "destroy-vm", extensionId: this.instanceId });
    this.state.rejectInstance(this.instanceId, new Error(`Extension ${this.extensionId} is not active`));
    this.state.cleanupInstance(this.instanceId);
    this.needsParse = true;
    if (this.status === "active") this.status = "parsed";
  }

  private contractFor(params: Record<string, unknown>, options: CallOptions) {
    if (options.contract) return options.contract;
    const capabilityId = params.capabilityId;
    const declaration = this.init.metadata.capabilities.find((capability) => capability.id === capabilityId);
    return declaration ? resolveCapabilityContract(declaration) : undefined;
  }

  private static imageSizeOf(params: Record<string, unknown>) {
    const input = params.input as { type?: unknown; width?: unknown; height?: unknown } | undefined;
    return input && input.type === "image" ? { width: input.width, height: input.height } : undefined;
  }

  private checkOutput(params: Record<string, unknown>, options: CallOptions, value: unknown): void {
    const contract = this.contractFor(params, options);
    validateCapabilityOutput(contract?.outputType, value, {
      layout: contract?.resultLayout,
      image: ExtensionInstanceHost.imageSizeOf(params),
    });
  }

  private reportFailure(
    error: unknown,
    method: string,
    callId: string,
    diagnosticId: string,
    startedAtMs: number,
    streamed: boolean,
    signal: AbortSignal | undefined,
    context: Record<string, unknown> | undefined,
    consumerCancelled = false,
  ): void {
    const classified = consumerCancelled
      ? { outcome: "cancelled" as const, reason: "consumer_cancelled" }
      : classifyCallFailure(error, signal?.aborted === true);
    if (classified.outcome === "timed_out") markTimedOut(error);
    const record = error as { name?: unknown; message?: unknown; code?: unknown } | null;
    this.state.options.reportOperationFailure?.({
      diagnosticId,
      callId,
      commandId: method,
      outcome: classified.outcome,
      reason: classified.reason,
      startedAtMs,
      streamed,
      error: {
        name: typeof record?.name === "string" ? record.name : "Error",
        message: typeof record?.message === "string" ? record.message : String(error),
        ...(typeof record?.code === "string" ? { code: record.code } : {}),
        ...logFieldsOf(error),
      },
      ...(context ? { context } : {}),
    });
  }

  private finishCall(callId: string): void {
    this.state.pendingCallbacks.delete(callId);
    this.state.options.hooks?.onCallEnded?.(this.instanceId, callId);
    const session = this.state.options.processSession;
    const runtimeId = this.state.extensionRuntimeIds.get(this.instanceId);
    if (session?.isRegistered && runtimeId) {
      session.closeInvocation(this.instanceId, runtimeId, callId).catch(() => {});
    }
  }

  private registerCall(
    callId: string,
    method: string,
    handlers: Omit<PendingCall, "instanceId" | "extensionRuntimeId" | "processContext">,
  ): void {
    this.state.pendingCallbacks.set(callId, {
      instanceId: this.instanceId,
      extensionRuntimeId: this.state.extensionRuntimeIds.get(this.instanceId) ?? "",
      processContext: processContextOf(method),
      ...handlers,
    });
  }

  async call(
    method: string,
    params: Record<string, unknown> = {},
    timeoutOrOptions?: number | CallOptions,
  ): Promise<unknown> {
    const options: CallOptions =
      typeof timeoutOrOptions === "number" ? { timeout: timeoutOrOptions } : (timeoutOrOptions ?? {});
    const callId = crypto.randomUUID();
    const diagnosticId = crypto.randomUUID();
    const startedAtMs = Date.now();
    const signal = options.signal;
    this.runningCalls += 1;
    try {
      await this.ensureActive();
      if (signal?.aborted) throw abortError();
      // An unbounded wait would never end; the host keeps the stream cap for calls too.
      const timeoutMs = Math.min(options.timeout ?? defaultCallTimeoutMs, maxStreamDurationMs);
      const message = await new Promise<CallResultMessage>((resolve, reject) => {
        const onAbort = () => {
          this.cancel(callId);
          reject(abortError());
        };
        const timer = setTimeout(() => {
          this.cancel(callId);
          this.state.probeWorkerOf(this.instanceId);
          reject(new Error(`Call timeout: ${method} (${timeoutMs}ms)`));
        }, timeoutMs);
        const settle = () => {
          clearTimeout(timer);
          signal?.removeEventListener("abort", onAbort);
        };
        signal?.addEventListener("abort", onAbort, { once: true });
        this.registerCall(callId, method, {
          onResult: (result) => {
            settle();
            resolve(result);
          },
          onError: (error) => {
            settle();
            reject(error);
          },
        });
        this.state.post(this.instanceId, {
          messageType: "call",
          extensionId: this.instanceId,
          id: callId,
          method,
          params,
        });
      }).finally(() => this.finishCall(callId));
      if (method === "capability.run") {
        this.checkOutput(params, options, message.result);
        return { value: message.result, ...terminalOf(message) } satisfies CapabilityRunAnswer;
      }
      if (method === "capability.runBatch") {
        const outcome = batchOutcome(message.result);
        if (outcome) {
          this.state.log({
            kind: "step",
            event: "extension.runtime.step",
            fields: { stage: "batch", extensionId: this.instanceId, disposition: outcome.outcome },
          });
        }
      }
      return message.result;
    } catch (error) {
      this.reportFailure(error, method, callId, diagnosticId, startedAtMs, false, signal, options.diagnosticContext);
      throw error;
    } finally {
      this.runningCalls -= 1;
    }
  }

  async *callStream(
    method: string,
    params: Record<string, unknown> = {},
    options: StreamOptions = {},
  ): AsyncGenerator<StreamEmission, CallTerminal, undefined> {
    const callId = crypto.randomUUID();
    const diagnosticId = crypto.randomUUID();
    const startedAtMs = Date.now();
    const signal = options.signal;
    const checked = method === "capability.run";
    const tracker = new StreamShapeTracker();
    const queue: Array<StreamEmission | { kind: "end"; terminal: CallTerminal }> = [];
    let failure: Error | null = null;
    let finished = false;
    let wake: (() => void) | null = null;
    const notify = () => {
      const resume = wake;
      wake = null;
      resume?.();
    };
    const inactivityMs =
      options.inactivityTimeout === null ? null : (options.inactivityTimeout ?? defaultStreamInactivityMs);
    const durationMs = Math.min(options.maxDuration ?? defaultStreamDurationMs, maxStreamDurationMs);
    let inactivityTimer: ReturnType<typeof setTimeout> | null = null;
    let durationTimer: ReturnType<typeof setTimeout> | null = null;
    const seenMilestones = new Set<string>();
    const stop = (error: Error) => {
      if (finished) return;
      finished = true;
      failure = error;
      this.cancel(callId);
      notify();
    };
    const armInactivity = () => {
      if (inactivityTimer) clearTimeout(inactivityTimer);
      if (inactivityMs === null) return;
      inactivityTimer = setTimeout(() => {
        this.state.probeWorkerOf(this.instanceId);
        stop(new Error(`Stream inactivity timeout (${inactivityMs}ms)`));
      }, inactivityMs);
    };
    const emit = (kind: StreamEmissionKind, value: unknown) => {
      if (finished) return;
      armInactivity();
      if (checked) {
        try {
          tracker.accept(kind);
          if (kind === "delta")
            validateCapabilityStreamChunk(this.contractFor(params, options)?.outputType ?? "void", value);
          else this.checkOutput(params, options, value);
        } catch (error) {
          stop(error as Error);
          return;
        }
      }
      queue.push({ kind, value });
      notify();
    };
    const end = (terminal: CallTerminal) => {
      if (finished) return;
      if (checked && tracker.emitted === 0) {
        try {
          this.checkOutput(params, options, undefined);
        } catch (error) {
          stop(error as Error);
          return;
        }
      }
      finished = true;
      queue.push({ kind: "end", terminal });
      notify();
    };
    const onAbort = () => stop(abortError());
    let consumerStopped = true;
    this.runningCalls += 1;
    try {
      await this.ensureActive();
      if (signal?.aborted) throw abortError();
      signal?.addEventListener("abort", onAbort, { once: true });
      this.registerCall(callId, method, {
        onResult: (message) => {
          if (message.result !== null && message.result !== undefined) emit("snapshot", message.result);
          end(terminalOf(message));
        },
        onError: (error) => {
          if (finished) return;
          finished = true;
          failure = error;
          notify();
        },
        onSnapshot: (data) => emit("snapshot", data),
        onDelta: (data) => emit("delta", data),
        onDone: (message) => end(terminalOf(message)),
        onMilestone: (milestone: TimingMilestone, observedAtMs) => {
          if (seenMilestones.has(milestone)) return;
          seenMilestones.add(milestone);
          options.onTimingMilestone?.(milestone, observedAtMs);
        },
      });
      armInactivity();
      durationTimer = setTimeout(
        () => stop(new Error(`Stream maximum duration exceeded (${durationMs}ms)`)),
        durationMs,
      );
      this.state.post(this.instanceId, {
        messageType: "call",
        extensionId: this.instanceId,
        id: callId,
        method,
        params,
        streamResult: true,
      });
      options.onTimingMilestone?.("host-dispatch", performance.timeOrigin + performance.now());
      for (;;) {
        const next = queue.shift();
        if (next) {
          if (next.kind === "end") {
            consumerStopped = false;
            return next.terminal;
          }
          yield next;
          continue;
        }
        if (failure) {
          consumerStopped = false;
          throw failure;
        }
        await new Promise<void>((resolve) => {
          wake = resolve;
        });
      }
    } catch (error) {
      consumerStopped = false;
      this.reportFailure(error, method, callId, diagnosticId, startedAtMs, true, signal, options.diagnosticContext);
      throw error;
    } finally {
      if (inactivityTimer) clearTimeout(inactivityTimer);
      if (durationTimer) clearTimeout(durationTimer);
      signal?.removeEventListener("abort", onAbort);
      if (consumerStopped) {
        if (!finished) this.cancel(callId);
        finished = true;
        this.reportFailure(
          abortError(),
          method,
          callId,
          diagnosticId,
          startedAtMs,
          true,
          signal,
          options.diagnosticContext,
          true,
        );
      }
      this.finishCall(callId);
      this.runningCalls -= 1;
    }
  }

  settleDiagnosticEviction(result: { status: "evicted" | "skipped"; blockers: string[] }): void {
    this.diagnosticSettle?.(result);
  }

  private hostBlockers(): string[] {
    const blockers: string[] = [];
    if (this.status !== "active") blockers.push("host-not-active");
    if (this.reactivation) blockers.push("host-reactivating");
    if (this.runningCalls > 0) blockers.push("host-call");
    if (this.activeRpcCount > 0) blockers.push("host-rpc");
    if (this.state.options.hooks?.holdsUnreadBody?.(this.instanceId)) blockers.push("host-fetch-body");
    if (this.permissions.includes("local-process")) blockers.push("local-process-permission");
    if (this.permissions.includes("audio")) blockers.push("audio-permission");
    if (!this.state.pool.workerOf(this.instanceId)) blockers.push("worker-not-assigned");
    return blockers;
  }

  // A diagnostics action; at most one runs at a time.
  evictIfIdleForDiagnostics(): Promise<{ status: "evicted" | "skipped"; blockers: string[] }> {
    if (this.diagnosticEviction)
      return this.diagnosticEviction as Promise<{ status: "evicted" | "skipped"; blockers: string[] }>;
    const blockers = this.hostBlockers();
    if (blockers.length > 0) return Promise.resolve({ status: "skipped", blockers });
    const workerBlockers = new Set([
      "vm-not-active",
      "active-stream-call",
      "timer",
      "websocket",
      "pending-promise",
      "native-controller",
      "native-blob",
    ]);
    const id = crypto.randomUUID();
    const running = new Promise<{ status: "evicted" | "skipped"; blockers: string[] }>((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`Diagnostic VM eviction timed out for ${this.instanceId}`)),
        diagnosticEvictionTimeoutMs,
      );
      this.diagnosticSettle = (result) => {
        clearTimeout(timer);
        resolve({ status: result.status, blockers: result.blockers.filter((name) => workerBlockers.has(name)) });
      };
      void this.state
        .request<DiagnosticEvictionResultMessage>(
          this.instanceId,
          { messageType: "debug-evict-vm", extensionId: this.instanceId, id },
          diagnosticEvictionTimeoutMs,
        )
        .then((reply) => {
          if (reply) this.diagnosticSettle?.({ status: "skipped", blockers: reply.blockers });
        });
    }).finally(() => {
      this.diagnosticSettle = null;
      this.diagnosticEviction = null;
    });
    this.diagnosticEviction = running;
    return running;
  }
}
