// The runtime manager's bus commands, owned by the main window: the other
// windows run, stream and cancel capability invocations through them, follow
// the running ones, and read the projection of what the runtime offers (its
// extensions and capability instances) with a revision that changes when it does.
import type { BusCommandDefinition } from "../core/bus/commandBus";
import type { ExtensionRuntime } from "../extensions/runtime/extensionRuntime";
import { runtimeBusCommands, runtimeCommandHandlers, type RuntimeBus } from "../extensions/runtime/runtimeBus";

export const runtimeProjectionCommands = {
  snapshot: "extensionRuntime.getSnapshot",
  head: "extensionRuntime.getProjectionHead",
} as const;

// The windows that use the main window's runtime.
export const runtimeConsumers = ["translation", "capsule", "ocr", "region-translation-toolbar"] as const;

export interface ProjectedCapabilityInstance {
  refKey: string;
  instanceId: string;
  capabilityId: string;
  enabled: boolean;
}

export interface RuntimeProjection {
  revision: number;
  extensions: Array<{
    id: string;
    name: string;
    version: string;
    capabilities: Array<{ id: string; kind: unknown; input: unknown; output: unknown; languages?: unknown }>;
  }>;
  instances: Array<{ instanceId: string; extensionId: string; active: boolean }>;
  capabilityInstances: ProjectedCapabilityInstance[];
}

export interface RuntimeBusCommandDeps {
  runtime(): Promise<ExtensionRuntime | undefined>;
  instances(): Array<{ id: string; extensionId: string }>;
  capabilityInstances(): ProjectedCapabilityInstance[];
  emit: RuntimeBus["emit"];
}

const notRunningText = "The extension runtime is not running in the main window";

export function runtimeBusCommandDefinitions(deps: RuntimeBusCommandDeps): BusCommandDefinition[] {
  let revision = 0;
  let lastBody = "";
  const project = async (): Promise<RuntimeProjection> => {
    const runtime = await deps.runtime();
    if (!runtime) throw new Error(notRunningText);
    const body = {
      extensions: runtime.listExtensionMetadata().map((metadata) => ({
        id: metadata.id,
        name: typeof metadata.name === "string" ? metadata.name : metadata.id,
        version: typeof metadata.version === "string" ? metadata.version : "",
        capabilities: metadata.capabilities.map((capability) => ({
          id: capability.id,
          kind: capability.kind,
          input: capability.input,
          output: capability.output,
          ...(capability.languages !== undefined ? { languages: capability.languages } : {}),
        })),
      })),
      instances: deps.instances().map((record) => ({
        instanceId: record.id,
        extensionId: record.extensionId,
        active: runtime.isInstanceActive(record.id),
      })),
      capabilityInstances: deps.capabilityInstances(),
    };
    // The revision moves only when what is projected changed.
    const text = JSON.stringify(body);
    if (text !== lastBody) {
      lastBody = text;
      revision += 1;
    }
    return { revision, ...body };
  };
  const handlers = async () => {
    const runtime = await deps.runtime();
    if (!runtime) throw new Error(notRunningText);
    return runtimeCommandHandlers(runtime, deps.emit);
  };
  const record = (args: unknown) => (args && typeof args === "object" ? (args as Record<string, unknown>) : {});
  const invocation = (id: (typeof runtimeBusCommands)[keyof typeof runtimeBusCommands]): BusCommandDefinition => ({
    id,
    senders: runtimeConsumers,
    run: async (args) => (await handlers())[id](record(args)),
  });
  return [
    invocation(runtimeBusCommands.run),
    invocation(runtimeBusCommands.stream),
    invocation(runtimeBusCommands.cancel),
    invocation(runtimeBusCommands.activity),
    { id: runtimeProjectionCommands.snapshot, senders: runtimeConsumers, run: () => project() },
    {
      id: runtimeProjectionCommands.head,
      senders: runtimeConsumers,
      run: async () => ({ revision: (await project()).revision }),
    },
  ];
}
