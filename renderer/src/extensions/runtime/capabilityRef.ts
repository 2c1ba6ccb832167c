// Capability instance reference keys: "capability-ref:v1:<ownerType>:<ownerId URI-encoded>:<capabilityInstanceId>".

const prefix = "capability-ref:v1:";

export type CapabilityOwnerType = "service" | "workflow";

export interface CapabilityRef {
  ownerType: CapabilityOwnerType;
  ownerId: string;
  capabilityInstanceId: string;
}

export function formatCapabilityRefKey(ref: CapabilityRef): string {
  return `${prefix}${ref.ownerType}:${encodeURIComponent(ref.ownerId)}:${ref.capabilityInstanceId}`;
}

export function parseCapabilityRefKey(refKey: string): CapabilityRef | null {
  if (typeof refKey !== "string" || !refKey.startsWith(prefix)) return null;
  const rest = refKey.slice(prefix.length);
  const first = rest.indexOf(":");
  if (first <= 0) return null;
  const ownerType = rest.slice(0, first);
  if (ownerType !== "service" && ownerType !== "workflow") return null;
  const second = rest.indexOf(":", first + 1);
  if (second < 0) return null;
  const encodedOwner = rest.slice(first + 1, second);
  const capabilityInstanceId = rest.slice(second + 1);
  if (!encodedOwner || !capabilityInstanceId) return null;
  let ownerId: string;
  try {
    ownerId = decodeURIComponent(encodedOwner);
  } catch {
    return null;
  }
  return { ownerType, ownerId, capabilityInstanceId };
}

// "<extensionId>#<suffix>" -> "<extensionId>".
export function extensionIdOfInstance(instanceId: string): string {
  const hash = instanceId.lastIndexOf("#");
  return hash < 0 ? instanceId : instanceId.slice(0, hash);
}
