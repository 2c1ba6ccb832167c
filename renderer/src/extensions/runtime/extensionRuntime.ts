import { extensionIdOfInstance, parseCapabilityRefKey } from "./capabilityRef";
import {
  buildCapabilityInput,
  buildTranslationInputContext,
  carriedManagedImage,
  copyAcrossBoundary,
} from "./capabilityInput";
import type { ManagedImageHandle } from "../model/managedImageHandle";
import { InvocationTracker } from "./invocationTracker";
import { materializeRuntimeConfig, sortDeep } from "./runtimeConfig";
import {
  capabilityInputTypes,
  capabilityOutputTypes,
  CapabilityCancelledError,
  type ActivitySnapshot,
  type BatchRequest,
  type CapabilityDeclaration,
  type CapabilityKind,
  type CapabilityOutputType,
  type CapabilityRequest,
  type CapabilityRunner,
  type CapabilityStreamItem,
  type CapabilityTerminal,
  type CapabilityValue,
  type DynamicPlaceholderContext,
  type ExtensionInstanceHost,
  type ExtensionInstanceHostFactory,
  type ExtensionMetadata,
  type HostInfo,
  type LanguageDetectionPreparation,
  type PreferenceField,
  type StreamEmission,
  type StreamEnd,
  type SuccessTerminal,
  type TranslationInputContext,
} from "./types";

export const defaultCallTimeoutMs = 30_000;
export const maxCallTimeoutMs = 600_000;

export interface ExtensionRuntimeDeps {
  createInstanceHost: ExtensionInstanceHostFactory;
  hostInfo: HostInfo;
  // Settings reads (`translation.defaultTargetLang`, `translation.alternateTargetLang`).
  readSetting?: (key: string) => unknown;
  readClipboard?: () => Promise<string>;
  emit?: (event: string, payload: unknown) => void;
  now?: () => number;
  buildMetadata?: (
    extensionId: string,
    manifest: Record<string, unknown>,
    options: { bundleSize: number },
  ) => ExtensionMetadata;
  // Dynamic placeholders of a configuration value; identity when absent.
  resolvePlaceholders?: (value: unknown, variables: Record<string, string | undefined>) => unknown;
  importManagedImage?: (bytes: Uint8Array) => Promise<ManagedImageHandle>;
  // The bytes of a managed image a workflow carry holds, and the end of a
  // lease taken for an output that could not be handed on.
  readManagedImage?: (handle: ManagedImageHandle) => Promise<Uint8Array>;
  releaseManagedImage?: (handle: ManagedImageHandle) => Promise<unknown>;
  log?: (line: string, fields?: Record<string, unknown>) => void;
  // Phases on an operation's diagnostic trace.
  recordDiagnosticPhase?: (diagnosticId: string, phase: string, fields: Record<string, unknown>) => void;
}

interface ExecutionTarget {
  instanceId: string;
  extensionId: string;
  capabilityId: string;
  capabilityInstanceId: string;
  capability: CapabilityDeclaration;
  kind: CapabilityKind | undefined;
  inputType: string | undefined;
  outputType: string;
  resultLayout: string | undefined;
  execution: CapabilityDeclaration["execution"];
}

interface ActivationOwner {
  extensionId: string;
  persistent: boolean;
  token: number;
}

const noop = () => {};

function minimalMetadata(
  extensionId: string,
  manifest: Record<string, unknown>,
  options: { bundleSize: number },
): ExtensionMetadata {
  const capabilities = Array.isArray(manifest.capabilities) ? (manifest.capabilities as CapabilityDeclaration[]) : [];
  const base = manifest.service as ExtensionMetadata["service"] | undefined;
  const metadata: ExtensionMetadata = { ...manifest, id: extensionId, bundleSize: options.bundleSize, capabilities };
  if (base && (base.preferences || base.fieldGroups)) metadata.service = base;
  else delete metadata.service;
  return metadata;
}

const clipboardPattern = /(^|[^{])\{\s*clipboard\s*[|}]/u;

function usesClipboard(fields: Record<string, PreferenceField> | undefined, values: Record<string, unknown>): boolean {
  if (!fields) return false;
  return Object.entries(fields).some(([key, field]) => {
    if (field.dynamicPlaceholders !== true) return false;
    const text = typeof values[key] === "string" ? (values[key] as string) : JSON.stringify(values[key] ?? "");
    return clipboardPattern.test(text);
  });
}

function nonBlank(value: unknown): string | undefined {
  return typeof value === "string" && value.trim() ? value.trim() : undefined;
}

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class ExtensionRuntime implements CapabilityRunner {
  private readonly extensionSources = new Map<string, { sourceCode: string; metadata: ExtensionMetadata }>();
  private readonly instanceHosts = new Map<string, ExtensionInstanceHost>();
  private readonly instanceHostActivationOwners = new Map<string, ActivationOwner>();
  private readonly instanceConfigs = new Map<string, Record<string, unknown>>();
  private readonly hostListeners = new Set<() => void>();
  private readonly tracker: InvocationTracker;
  private nextToken = 1;
  private readyResolve: () => void = noop;
  readonly ready: Promise<void>;

  constructor(private readonly deps: ExtensionRuntimeDeps) {
    this.tracker = new InvocationTracker(deps.now ?? Date.now);
    this.ready = new Promise((resolve) => (this.readyResolve = resolve));
  }

  markReady(): void {
    this.readyResolve();
  }

  // ---- registration and lifecycle ----

  registerStaticExtension(
    extensionId: string,
    manifest: Record<string, unknown>,
    sourceCode: string,
  ): ExtensionMetadata {
    const bundleSize = new TextEncoder().encode(sourceCode).byteLength;
    const metadata = (this.deps.buildMetadata ?? minimalMetadata)(extensionId, manifest, { bundleSize });
    this.extensionSources.set(extensionId, { sourceCode, metadata });
    return metadata;
  }

  applyEnrichedFields(extensionId: string, readyMetadata: unknown): void {
    const source = this.extensionSources.get(extensionId);
    if (!source || !readyMetadata || typeof readyMetadata !== "object") return;
    const ready = readyMetadata as ExtensionMetadata;
    const merge = (
      into: Record<string, PreferenceField> | undefined,
      from: Record<string, PreferenceField> | undefined,
      keys: string[],
    ) => {
      if (!into || !from) return;
      for (const [key, field] of Object.entries(from)) {
        const target = into[key];
        if (!target) continue;
        const given = field as Record<string, unknown>;
        for (const name of keys) if (given[name] !== undefined) (target as Record<string, unknown>)[name] = given[name];
      }
    };
    merge(source.metadata.service?.preferences, ready.service?.preferences, [
      "deps",
      "refreshDeps",
      "hasPreview",
      "hasWhen",
    ]);
    for (const capability of source.metadata.capabilities) {
      const other = ready.capabilities?.find((entry) => entry.id === capability.id);
      merge(capability.preferences, other?.preferences, ["deps", "refreshDeps", "hasWhen"]);
    }
    source.metadata.parsed = true;
  }

  loadAndActivateInstance(
    extensionId: string,
    instanceId: string,
    values: Record<string, unknown>,
  ): Promise<ExtensionMetadata> {
    return this.activatePersistent(
      extensionId,
      instanceId,
      values,
      `Extension not registered: ${extensionId}. Call registerStaticExtension first.`,
    );
  }

  activateInstance(
    instanceId: string,
    extensionId: string,
    values: Record<string, unknown>,
  ): Promise<ExtensionMetadata> {
    return this.activatePersistent(extensionId, instanceId, values, `Extension not loaded: ${extensionId}`);
  }

  private async activatePersistent(
    extensionId: string,
    instanceId: string,
    values: Record<string, unknown>,
    unknownMessage: string,
  ): Promise<ExtensionMetadata> {
    const source = this.extensionSources.get(extensionId);
    if (!source) {
      const error = new Error(unknownMessage);
      this.emit("extension:instance-error", { instanceId, extensionId, error: error.message });
      throw error;
    }
    // A persistent claim is never refused.
    const token = this.claim(instanceId, extensionId, true)!;
    const config = materializeRuntimeConfig(source.metadata.service?.preferences, values);
    const host = this.deps.createInstanceHost({
      extensionId,
      instanceId,
      sourceCode: source.sourceCode,
      config,
      hostInfo: this.deps.hostInfo,
      metadata: source.metadata,
      persistent: true,
    });
    try {
      const ready = await host.parse();
      if (!this.owns(instanceId, token)) {
        await host.terminate();
        return source.metadata;
      }
      this.applyEnrichedFields(extensionId, ready);
      await host.activate();
      if (!this.owns(instanceId, token)) {
        await host.terminate();
        return source.metadata;
      }
      this.install(instanceId, host, config);
      this.emit("extension:instance-ready", { instanceId, extensionId });
      return source.metadata;
    } catch (error) {
      await Promise.resolve(host.terminate()).catch(noop);
      if (!this.owns(instanceId, token)) return source.metadata;
      this.instanceHostActivationOwners.delete(instanceId);
      this.emit("extension:instance-error", { instanceId, extensionId, error: errorMessage(error) });
      throw error;
    }
  }

  async activatePreviewInstance(instanceId: string, extensionId: string): Promise<() => void> {
    const source = this.extensionSources.get(extensionId);
    if (!source) throw new Error(`Extension not loaded: ${extensionId}`);
    const token = this.claim(instanceId, extensionId, false);
    if (token === null) return noop;
    const host = this.deps.createInstanceHost({
      extensionId,
      instanceId,
      sourceCode: source.sourceCode,
      config: {},
      hostInfo: this.deps.hostInfo,
      metadata: source.metadata,
      persistent: false,
    });
    const release = () => {
      if (!this.owns(instanceId, token)) return;
      if (this.instanceHosts.get(instanceId) === host) this.deactivateInstance(instanceId);
      else this.instanceHostActivationOwners.delete(instanceId);
    };
    try {
      const ready = await host.parse();
      if (!this.owns(instanceId, token)) {
        await host.terminate();
        return release;
      }
      this.applyEnrichedFields(extensionId, ready);
      await host.activateForPreview();
      if (!this.owns(instanceId, token)) {
        await host.terminate();
        return release;
      }
      this.install(instanceId, host, {});
      this.emit("extension:instance-ready", { instanceId, extensionId });
      return release;
    } catch (error) {
      await Promise.resolve(host.terminate()).catch(noop);
      if (!this.owns(instanceId, token)) return release;
      this.instanceHostActivationOwners.delete(instanceId);
      throw error;
    }
  }

  deactivateInstance(instanceId: string): void {
    this.instanceHostActivationOwners.delete(instanceId);
    this.teardownHost(instanceId);
    this.emit("extension:instance-terminated", { instanceId });
  }

  removeExtension(extensionId: string): void {
    for (const instanceId of new Set([...this.instanceHosts.keys(), ...this.instanceHostActivationOwners.keys()])) {
      if (
        extensionIdOfInstance(instanceId) === extensionId ||
        this.instanceHostActivationOwners.get(instanceId)?.extensionId === extensionId
      ) {
        this.deactivateInstance(instanceId);
      }
    }
    this.extensionSources.delete(extensionId);
  }

  updateInstanceConfig(instanceId: string, config: Record<string, unknown>): void {
    const host = this.instanceHosts.get(instanceId);
    if (!host) return;
    this.instanceConfigs.set(instanceId, config);
    host.updateConfig(config);
  }

  listExtensionMetadata(): ExtensionMetadata[] {
    return [...this.extensionSources.values()].map((source) => source.metadata);
  }

  getExtensionMetadata(extensionId: string): ExtensionMetadata | undefined {
    return this.extensionSources.get(extensionId)?.metadata;
  }
  getInstanceHost(instanceId: string): ExtensionInstanceHost | undefined {
    return this.instanceHosts.get(instanceId);
  }
  getInstanceConfig(instanceId: string): Record<string, unknown> | undefined {
    return this.instanceConfigs.get(instanceId);
  }
  getInstanceStatus(instanceId: string): string | undefined {
    return this.instanceHosts.get(instanceId)?.getStatus();
  }
  listExtensions(): ExtensionMetadata[] {
    return [...this.extensionSources.values()].map((entry) => entry.metadata);
  }
  listInstances(): string[] {
    return [...this.instanceHosts.keys()];
  }
  listActiveInstances(): string[] {
    return [...this.instanceHosts.entries()].filter(([, host]) => host.getStatus() === "active").map(([id]) => id);
  }
  isInstanceActive(instanceId: string): boolean {
    return this.instanceHosts.get(instanceId)?.getStatus() === "active";
  }
  getInstanceMemory(instanceId: string): Promise<unknown> {
    return this.instanceHosts.get(instanceId)?.getMemoryUsage() ?? Promise.resolve(null);
  }
  async getAllMemoryUsage(): Promise<Record<string, unknown>> {
    const out: Record<string, unknown> = {};
    for (const [id, host] of this.instanceHosts) out[id] = await host.getMemoryUsage();
    return out;
  }
  subscribeInstanceHosts(listener: () => void): () => void {
    this.hostListeners.add(listener);
    return () => this.hostListeners.delete(listener);
  }

  destroy(): void {
    this.tracker.abortAll();
    for (const host of this.instanceHosts.values()) void Promise.resolve(host.terminate()).catch(noop);
    this.instanceHosts.clear();
    this.instanceHostActivationOwners.clear();
    this.instanceConfigs.clear();
    this.extensionSources.clear();
    this.notifyHosts();
  }

  private claim(instanceId: string, extensionId: string, persistent: boolean): number | null {
    const owner = this.instanceHostActivationOwners.get(instanceId);
    if (!persistent && owner?.persistent) return null;
    const token = this.nextToken++;
    this.instanceHostActivationOwners.set(instanceId, { extensionId, persistent, token });
    if (this.instanceHosts.has(instanceId)) this.teardownHost(instanceId);
    return token;
  }

  private owns(instanceId: string, token: number): boolean {
    return this.instanceHostActivationOwners.get(instanceId)?.token === token;
  }

  private install(instanceId: string, host: ExtensionInstanceHost, config: Record<string, unknown>): void {
    this.instanceHosts.set(instanceId, host);
    this.instanceConfigs.set(instanceId, config);
    this.notifyHosts();
  }

  private teardownHost(instanceId: string): void {
    const host = this.instanceHosts.get(instanceId);
    this.tracker.abortForInstance(instanceId);
    if (!host) return;
    this.instanceHosts.delete(instanceId);
    this.instanceConfigs.delete(instanceId);
    void Promise.resolve(host.terminate()).catch(noop);
    this.notifyHosts();
  }

  private notifyHosts(): void {
    for (const listener of [...this.hostListeners]) listener();
  }

  private emit(event: string, payload: unknown): void {
    try {
      this.deps.emit?.(event, payload);
    } catch (error) {
      this.deps.log?.("extension lifecycle event emit failed", {
        event,
        stage: "lifecycle-event",
        error: errorMessage(error),
      });
    }
  }

  // ---- invocation ----

  cancelCapabilityInvocation(refKey: string, invocationId: string): void {
    this.tracker.cancel(refKey, invocationId);
  }
  abortCapabilityInvocationsForInstance(instanceId: string): void {
    this.tracker.abortForInstance(instanceId);
  }
  getCapabilityInvocationActivitySnapshot(): ActivitySnapshot {
    return this.tracker.snapshot();
  }
  subscribeCapabilityInvocationActivity(listener: (snapshot: ActivitySnapshot) => void): () => void {
    return this.tracker.subscribe(listener);
  }

  private resolveTarget(request: CapabilityRequest): ExecutionTarget {
    const ref = parseCapabilityRefKey(request.refKey);
    if (!ref) throw new Error(`Invalid capability instance ref key: ${request.refKey}`);
    if (ref.ownerType !== "service") {
      throw new Error(`Capability instance owner ${ref.ownerType} cannot run as a service capability`);
    }
    const instanceId = ref.ownerId;
    const extensionId = extensionIdOfInstance(instanceId);
    const capabilityId = request.capabilityId ?? ref.capabilityInstanceId;
    const metadata =
      this.instanceHosts.get(instanceId)?.getMetadata() ?? this.extensionSources.get(extensionId)?.metadata;
    const capability = metadata?.capabilities.find((entry) => entry.id === capabilityId);
    if (!capability) throw new Error(`Capability ${capabilityId} not found for ${instanceId}`);
    const knownInput = (name: unknown) =>
      typeof name === "string" && (capabilityInputTypes as readonly string[]).includes(name) ? name : undefined;
    return {
      instanceId,
      extensionId,
      capabilityId,
      capabilityInstanceId: ref.capabilityInstanceId,
      capability,
      kind: request.capabilityKind ?? capability.kind,
      inputType: knownInput(request.inputType) ?? knownInput(capability.input),
      outputType: request.outputType ?? capability.output ?? "void",
      resultLayout: request.resultLayout ?? capability.resultLayout,
      execution: capability.execution,
    };
  }

  private checkContract(target: ExecutionTarget): void {
    if (target.kind === "ocr" && !target.resultLayout) {
      throw new Error(`OCR capability ${target.capabilityId} is missing its declared resultLayout`);
    }
    if (!(capabilityOutputTypes as readonly string[]).includes(target.outputType)) {
      throw new Error(`Unsupported capability output contract: ${target.outputType}`);
    }
    if (
      target.resultLayout !== undefined &&
      target.kind === "ocr" &&
      target.resultLayout !== "plain-text" &&
      target.resultLayout !== "spatial-text"
    ) {
      throw new Error(`Unsupported OCR result layout: ${target.resultLayout}`);
    }
  }

  private activeHost(instanceId: string): ExtensionInstanceHost {
    const host = this.instanceHosts.get(instanceId);
    if (!host) throw new Error(`Instance ${instanceId} is not active`);
    return host;
  }

  private readSetting(key: string): string | undefined {
    return nonBlank(this.deps.readSetting?.(key));
  }

  // Placeholder context; the clipboard is read only when a dynamic field asks for it.
  async resolveDynamicPlaceholderContext(
    target: { extensionId: string; capability: CapabilityDeclaration; instanceId: string },
    capabilityInstance: Record<string, unknown>,
    params: Record<string, unknown> | undefined,
  ): Promise<DynamicPlaceholderContext> {
    const context: DynamicPlaceholderContext = {};
    const source = nonBlank(params?.sourceLanguage);
    if (source) context.sourceLanguage = source;
    const targetLanguage = nonBlank(params?.targetLanguage) ?? this.readSetting("translation.defaultTargetLang");
    if (targetLanguage) context.targetLanguage = targetLanguage;
    const alternate = nonBlank(params?.alternateTargetLanguage) ?? this.readSetting("translation.alternateTargetLang");
    if (alternate) context.alternateTargetLanguage = alternate;
    const metadata = this.extensionSources.get(target.extensionId)?.metadata;
    const serviceValues = this.instanceConfigs.get(target.instanceId) ?? {};
    if (
      this.deps.readClipboard &&
      (usesClipboard(metadata?.service?.preferences, serviceValues) ||
        usesClipboard(target.capability.preferences, capabilityInstance))
    ) {
      context.clipboard = await this.deps.readClipboard();
    }
    return context;
  }

  // An image input from a carried managed image: its bytes read through the
  // store, and the carry holding those bytes instead of the handle.
  private async withCarriedImage(target: ExecutionTarget, request: CapabilityRequest): Promise<CapabilityRequest> {
    const context = request.context;
    const handle = carriedManagedImage(context?.workflowCarry);
    if (!context || !handle || !this.deps.readManagedImage) return request;
    const bytes = await this.deps.readManagedImage(handle);
    const carry = context.workflowCarry as Record<string, unknown>;
    const next = {
      ...context,
      workflowCarry: typeof carry === "object" && "value" in carry ? { ...carry, value: bytes } : bytes,
    };
    if (target.inputType === "image" && !(context.image instanceof Uint8Array)) {
      Object.assign(next, {
        image: bytes,
        imageWidth: context.imageWidth ?? handle.width,
        imageHeight: context.imageHeight ?? handle.height,
        mimeType: context.mimeType ?? handle.mimeType,
      });
    }
    return { ...request, context: next };
  }

  private buildInput(target: ExecutionTarget, request: CapabilityRequest): Record<string, unknown> {
    const context = request.context ?? {};
    const input = request.input ? { ...request.input } : buildCapabilityInput(target.inputType, context);
    if (target.kind === "translation") {
      const text = typeof input.text === "string" ? input.text : (context.text ?? "");
      const existing = (input.translation ?? context.translation ?? {}) as Partial<TranslationInputContext>;
      const translation = buildTranslationInputContext(
        text,
        { ...context, translation: existing },
        {
          defaultTargetLanguage: this.readSetting("translation.defaultTargetLang") ?? "en",
        },
      );
      if (input.type === "text") Object.assign(input, translation, { type: "text", text: input.text ?? text });
      input.translation = translation;
    }
    return copyAcrossBoundary(input);
  }

  private runParams(
    target: ExecutionTarget,
    request: CapabilityRequest,
    input: Record<string, unknown>,
    placeholders: DynamicPlaceholderContext,
  ) {
    const context = request.context ?? {};
    const capabilityInstance = copyAcrossBoundary(request.capabilityInstance ?? {});
    const params: Record<string, unknown> = {
      capabilityId: target.capabilityId,
      capability: { id: target.capabilityId, config: capabilityInstance },
      capabilityInstance,
      input,
      params: copyAcrossBoundary(context.params ?? {}),
      workflowState:
        context.workflowState === undefined ? undefined : copyAcrossBoundary(stripImageScope(context.workflowState)),
      workflowCarry: context.workflowCarry === undefined ? undefined : copyAcrossBoundary(context.workflowCarry),
      workflowSinkInput:
        context.workflowSinkInput === undefined ? undefined : copyAcrossBoundary(context.workflowSinkInput),
      dynamicPlaceholderContext: placeholders,
    };
    if (request.preparedConfiguration) params.config = request.preparedConfiguration.config;
    return params;
  }

  private diagnosticContext(target: ExecutionTarget, request: CapabilityRequest): Record<string, unknown> {
    return {
      extensionId: target.extensionId,
      extensionInstanceId: target.instanceId,
      capabilityId: target.capabilityId,
      capabilityInstanceId: target.capabilityInstanceId,
      capabilityKind: target.kind,
      parentDiagnosticId: request.context?.operationDiagnosticId,
    };
  }

  private phase(request: CapabilityRequest, phase: string, fields: Record<string, unknown>): void {
    const id = request.context?.operationDiagnosticId;
    if (id) this.deps.recordDiagnosticPhase?.(id, phase, fields);
  }

  private limits(target: ExecutionTarget) {
    const max = Math.min(target.execution?.maxDurationMs ?? defaultCallTimeoutMs, maxCallTimeoutMs);
    const inactivity =
      target.execution?.inactivityTimeoutMs === null
        ? null
        : (target.execution?.inactivityTimeoutMs ?? defaultCallTimeoutMs);
    return { max, inactivity };
  }

  async runCapabilityInstance(request: CapabilityRequest): Promise<CapabilityTerminal> {
    const target = this.resolveTarget(request);
    this.checkContract(target);
    const host = this.activeHost(target.instanceId);
    const tracked = this.tracker.track({
      refKey: request.refKey,
      invocationId: request.invocationId,
      cancellable: request.cancellable,
      signal: request.context?.signal,
    });
    const untrack =
      request.invocationId === undefined ? this.tracker.trackAnonymous(target.instanceId, tracked.controller) : noop;
    try {
      request = await this.withCarriedImage(target, request);
      const input = this.buildInput(target, request);
      const placeholders =
        request.preparedConfiguration?.dynamicPlaceholderContext ??
        (await this.resolveDynamicPlaceholderContext(
          target,
          request.capabilityInstance ?? {},
          request.context?.params,
        ));
      const params = this.runParams(target, request, input, placeholders);
      const { max, inactivity } = this.limits(target);
      const diagnosticContext = this.diagnosticContext(target, request);
      this.phase(request, "runtime_dispatch", { ref_key: request.refKey });
      let value: unknown;
      let end: StreamEnd | undefined;
      if (host.callStream) {
        const accumulator = new EmissionAccumulator(target.outputType as CapabilityOutputType);
        const stream = host.callStream("capability.run", params, {
          maxDuration: max,
          inactivityTimeout: inactivity,
          signal: tracked.signal,
          contract: { outputType: target.outputType as CapabilityOutputType, resultLayout: target.resultLayout },
          onTimingMilestone: request.onTimingMilestone,
          diagnosticContext,
        });
        end = await consume(stream, tracked.signal, (emission) => accumulator.add(emission));
        value = accumulator.value();
      } else {
        const answer = (await raceAbort(
          host.call("capability.run", params, {
            timeout: max,
            signal: tracked.signal,
            contract: { outputType: target.outputType as CapabilityOutputType, resultLayout: target.resultLayout },
            diagnosticContext,
          }),
          tracked.signal,
        )) as { value?: unknown } & StreamEnd;
        value = answer?.value;
        end = answer;
      }
      const converted = await this.convert(target, request, value);
      const terminal = successTerminal(converted, end);
      this.phase(request, "runtime_terminal", {
        completion_present: terminal.completion !== undefined,
        ref_key: request.refKey,
      });
      return terminal;
    } catch (error) {
      if (tracked.signal.aborted) throw new CapabilityCancelledError();
      throw error;
    } finally {
      untrack();
      tracked.finish();
    }
  }

  async *streamCapabilityInstance(
    request: CapabilityRequest,
  ): AsyncGenerator<CapabilityStreamItem, SuccessTerminal, void> {
    const target = this.resolveTarget(request);
    this.checkContract(target);
    const host = this.activeHost(target.instanceId);
    const tracked = this.tracker.track({
      refKey: request.refKey,
      invocationId: request.invocationId,
      cancellable: request.cancellable,
      signal: request.context?.signal,
    });
    const untrack =
      request.invocationId === undefined ? this.tracker.trackAnonymous(target.instanceId, tracked.controller) : noop;
    const outputType = target.outputType as CapabilityOutputType;
    let stream: AsyncGenerator<StreamEmission, StreamEnd | undefined, void> | undefined;
    try {
      request = await this.withCarriedImage(target, request);
      const input = this.buildInput(target, { ...request, preparedConfiguration: undefined });
      const placeholders = await this.resolveDynamicPlaceholderContext(
        target,
        request.capabilityInstance ?? {},
        request.context?.params,
      );
      const params = this.runParams(target, { ...request, preparedConfiguration: undefined }, input, placeholders);
      const { max, inactivity } = this.limits(target);
      const accumulator = new EmissionAccumulator(outputType);
      if (!host.callStream) throw new Error("Capability stream completed without a success terminal");
      stream = host.callStream("capability.run", params, {
        maxDuration: max,
        inactivityTimeout: inactivity,
        signal: tracked.signal,
        contract: { outputType, resultLayout: target.resultLayout },
        onTimingMilestone: request.onTimingMilestone,
        diagnosticContext: this.diagnosticContext(target, request),
      });
      this.phase(request, "runtime_dispatch", { ref_key: request.refKey });
      let end: StreamEnd | undefined;
      for (;;) {
        const step = await raceAbort(stream.next(), tracked.signal);
        if (step.done) {
          end = step.value ?? undefined;
          break;
        }
        const emission = step.value;
        accumulator.add(emission);
        if (emission.kind === "delta") {
          const valueType: CapabilityOutputType = outputType;
          const item = outputType === "text" ? { type: "text", text: String(emission.value) } : emission.value;
          yield { kind: "delta", value: { kind: "result-delta", valueType, item } };
        } else {
          const converted = await this.convert(target, request, emission.value);
          yield { kind: "snapshot", value: successTerminal(converted, undefined) };
        }
      }
      stream = undefined;
      const converted = await this.convert(target, request, accumulator.value());
      const terminal = successTerminal(converted, end);
      if (terminal.kind !== "success") throw new Error("Capability stream completed without a success terminal");
      this.phase(request, "runtime_terminal", {
        completion_present: terminal.completion !== undefined,
        ref_key: request.refKey,
      });
      return terminal;
    } catch (error) {
      if (tracked.signal.aborted) throw new CapabilityCancelledError();
      throw error;
    } finally {
      if (stream) void stream.return(undefined).catch(noop);
      untrack();
      tracked.finish();
    }
  }

  async runCapabilityInstanceBatch(request: BatchRequest): Promise<unknown> {
    const target = this.resolveTarget({ refKey: request.refKey, capabilityId: request.capabilityId });
    if (target.kind !== "translation")
      throw new Error(`Capability ${target.capabilityId} is not a translation capability`);
    const host = this.activeHost(target.instanceId);
    const tracked = this.tracker.track({ refKey: request.refKey, signal: request.signal });
    const untrack = this.tracker.trackAnonymous(target.instanceId, tracked.controller);
    try {
      const capabilityInstance = copyAcrossBoundary(request.capabilityInstance ?? {});
      const placeholders = await this.resolveDynamicPlaceholderContext(target, capabilityInstance, {
        sourceLanguage: request.input.sourceLang ?? undefined,
        targetLanguage: request.input.targetLang,
      });
      const { max } = this.limits(target);
      return await raceAbort(
        host.call(
          "capability.runBatch",
          {
            capabilityId: target.capabilityId,
            capability: { id: target.capabilityId, config: capabilityInstance },
            capabilityInstance,
            input: copyAcrossBoundary(request.input),
            dynamicPlaceholderContext: placeholders,
          },
          { timeout: max, signal: tracked.signal },
        ),
        tracked.signal,
      );
    } catch (error) {
      if (tracked.signal.aborted) throw new CapabilityCancelledError();
      throw error;
    } finally {
      untrack();
      tracked.finish();
    }
  }

  async prepareLanguageDetectionInvocation(request: CapabilityRequest): Promise<LanguageDetectionPreparation> {
    const target = this.resolveTarget(request);
    this.checkContract(target);
    this.activeHost(target.instanceId);
    const metadata = this.extensionSources.get(target.extensionId)?.metadata;
    const serviceConfig = copyAcrossBoundary(this.instanceConfigs.get(target.instanceId) ?? {});
    const capabilityConfig = copyAcrossBoundary(request.capabilityInstance ?? {});
    const context = request.context ?? {};
    const params = copyAcrossBoundary(context.params ?? {});
    const input = this.buildInput(target, { ...request, context: { ...context, signal: undefined } });
    const placeholders = await this.resolveDynamicPlaceholderContext(target, capabilityConfig, params);
    const pick = (key: string): string | undefined =>
      nonBlank(input[key]) ?? nonBlank((context.translation as Record<string, unknown> | undefined)?.[key]);
    const variables: Record<string, string | undefined> = {
      text: typeof input.text === "string" ? input.text : (context.text ?? ""),
      "source-language": pick("sourceLang") ?? placeholders.sourceLanguage,
      "target-language": pick("targetLang") ?? placeholders.targetLanguage,
      "alternate-target-language": pick("alternateTargetLang") ?? placeholders.alternateTargetLanguage,
      locale: this.deps.hostInfo.locale,
      clipboard: placeholders.clipboard,
    };
    const resultFields = (fields: Record<string, PreferenceField> | undefined, values: Record<string, unknown>) => {
      const out: Record<string, unknown> = {};
      const keys = fields ? Object.keys(fields) : Object.keys(values);
      for (const key of keys.sort()) {
        if (fields?.[key]?.affectsResult === false || values[key] === undefined) continue;
        const value =
          fields?.[key]?.dynamicPlaceholders && this.deps.resolvePlaceholders
            ? this.deps.resolvePlaceholders(values[key], variables)
            : values[key];
        out[key] = sortDeep(value);
      }
      return out;
    };
    const cacheIdentity = {
      serviceConfig: resultFields(metadata?.service?.preferences, serviceConfig),
      capabilityConfig: resultFields(target.capability.preferences, capabilityConfig),
      host: { ...this.deps.hostInfo },
    };
    return {
      cacheIdentity,
      run: () =>
        this.runCapabilityInstance({
          ...request,
          input,
          capabilityInstance: capabilityConfig,
          context: { ...context, params },
          preparedConfiguration: {
            config: { service: serviceConfig, capability: capabilityConfig },
            dynamicPlaceholderContext: placeholders,
          },
        }),
    };
  }

  private async convert(
    target: ExecutionTarget,
    request: CapabilityRequest,
    value: unknown,
  ): Promise<CapabilityValue | undefined> {
    const type = target.outputType as CapabilityOutputType;
    const trace: Record<string, unknown> = { extensionAdapterPath: `extension-result-adapter:${type}` };
    const metadata: Record<string, unknown> = { sourceId: request.refKey, workflowTrace: trace };
    switch (type) {
      case "void":
        return undefined;
      case "translation-result": {
        const raw = (value ?? {}) as Record<string, unknown>;
        const text = request.context?.text;
        if (typeof text !== "string") trace.sourceTextMissing = true;
        const result: Record<string, unknown> = {
          items: Array.isArray(raw.items) ? raw.items : [],
          sourceText: typeof text === "string" ? text : "",
        };
        for (const key of ["sourceLang", "targetLang", "detectedLang", "provider"])
          if (raw[key] !== undefined) result[key] = raw[key];
        return { kind: "value", type, value: result, metadata };
      }
      case "image": {
        if (!this.deps.importManagedImage || !(value instanceof Uint8Array)) {
          throw new Error("Image capability output requires the managed image store");
        }
        const handle = await this.deps.importManagedImage(value);
        try {
          const wrapped: CapabilityValue = { kind: "value", type, value: handle, metadata };
          // Released with the workflow run that keeps it.
          scopeOf(request)?.register(handle);
          return wrapped;
        } catch (error) {
          await this.deps.releaseManagedImage?.(handle).catch(() => {});
          throw error;
        }
      }
      default:
        return { kind: "value", type, value, metadata };
    }
  }
}

interface ImageArtifactScope {
  register(handle: ManagedImageHandle): void;
}

function scopeOf(request: CapabilityRequest): ImageArtifactScope | undefined {
  const state = request.context?.workflowState;
  if (!state || typeof state !== "object" || !("imageArtifactScope" in state)) return undefined;
  const scope = (state as { imageArtifactScope?: unknown }).imageArtifactScope as ImageArtifactScope | undefined;
  return scope && typeof scope.register === "function" ? scope : undefined;
}

function stripImageScope(state: unknown): unknown {
  if (state && typeof state === "object" && "imageArtifactScope" in state) {
    const copy = { ...(state as Record<string, unknown>) };
    delete copy.imageArtifactScope;
    return copy;
  }
  return state;
}

function successTerminal(value: CapabilityValue | undefined, end: StreamEnd | undefined): SuccessTerminal {
  const terminal: SuccessTerminal = { kind: "success" };
  if (value) terminal.value = value;
  if (end?.completion) terminal.completion = end.completion;
  if (end?.translationCompleteness) terminal.translationCompleteness = end.translationCompleteness;
  return terminal;
}

// Stops waiting as soon as the invocation is aborted, whatever the host does.
function raceAbort<T>(promise: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) {
    promise.catch(noop);
    return Promise.reject(new CapabilityCancelledError());
  }
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(new CapabilityCancelledError());
    signal.addEventListener("abort", onAbort, { once: true });
    promise.then(
      (value) => {
        signal.removeEventListener("abort", onAbort);
        resolve(value);
      },
      (error) => {
        signal.removeEventListener("abort", onAbort);
        reject(error);
      },
    );
  });
}

async function consume(
  stream: AsyncGenerator<StreamEmission, StreamEnd | undefined, void>,
  signal: AbortSignal,
  onEmission: (emission: StreamEmission) => void,
): Promise<StreamEnd | undefined> {
  let finished = false;
  try {
    for (;;) {
      const step = await raceAbort(stream.next(), signal);
      if (step.done) {
        finished = true;
        return step.value ?? undefined;
      }
      onEmission(step.value);
    }
  } finally {
    if (!finished) void stream.return(undefined).catch(noop);
  }
}

export const streamContractMessage = "A capability stream must emit either one snapshot or one or more deltas.";

// Folds a stream's emissions into the one value it stands for.
class EmissionAccumulator {
  private snapshot: unknown = undefined;
  private text = "";
  private items: unknown[] = [];
  private deltas = 0;

  constructor(private readonly outputType: CapabilityOutputType) {}

  add(emission: StreamEmission): void {
    if (emission.kind === "snapshot") {
      this.snapshot = emission.value;
      return;
    }
    this.deltas += 1;
    if (this.outputType === "text") this.text += String(emission.value);
    else if (this.outputType === "content" || this.outputType === "translation-result") this.items.push(emission.value);
    else {
      const error = new Error(streamContractMessage) as Error & { code: string };
      error.name = "ExtensionOutputContractError";
      error.code = "extension_output_contract_mismatch";
      throw error;
    }
  }

  value(): unknown {
    if (this.deltas === 0) return this.snapshot;
    if (this.outputType === "text") return this.text;
    if (this.outputType === "content") return { blocks: this.items };
    return { items: this.items };
  }
}
