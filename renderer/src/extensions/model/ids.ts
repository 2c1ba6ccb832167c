// Extension, instance and capability-instance identifiers.

export type ExtensionOrigin = "official" | "community";
export type CapabilityOwnerType = "service" | "workflow";

const extensionPrefix = "extension:";
const refKeyPrefix = "capability-ref:v1:";

export interface ParsedExtensionId {
  origin: ExtensionOrigin;
  localId: string;
}

export interface ParsedInstanceId extends ParsedExtensionId {
  extensionId: string;
  suffix: string;
}

export interface ParsedRefKey {
  ownerType: CapabilityOwnerType;
  ownerId: string;
  capabilityInstanceId: string;
}

export function formatExtensionId(origin: ExtensionOrigin, localId: string): string {
  return `${extensionPrefix}${origin}/${localId}`;
}

export function builtinExtensionId(manifestId: string): string {
  return formatExtensionId("official", `velquist.${manifestId}`);
}

export function parseExtensionId(id: string): ParsedExtensionId | null {
  if (!id.startsWith(extensionPrefix)) return null;
  const rest = id.slice(extensionPrefix.length);
  const slash = rest.indexOf("/");
  if (slash < 0) return null;
  const origin = rest.slice(0, slash);
  const localId = rest.slice(slash + 1);
  if ((origin !== "official" && origin !== "community") || localId === "" || localId.includes("#")) return null;
  return { origin, localId };
}

export function formatInstanceId(extensionId: string, suffix: string): string {
  return `${extensionId}#${suffix}`;
}

export function parseInstanceId(instanceId: string): ParsedInstanceId | null {
  const hash = instanceId.indexOf("#");
  if (hash < 0) return null;
  const extensionId = instanceId.slice(0, hash);
  const suffix = instanceId.slice(hash + 1);
  const parsed = parseExtensionId(extensionId);
  if (!parsed || suffix === "") return null;
  return { ...parsed, extensionId, suffix };
}

export function extensionIdOfInstance(instanceId: string): string | null {
  return parseInstanceId(instanceId)?.extensionId ?? null;
}

export function formatRefKey(ownerType: CapabilityOwnerType, ownerId: string, capabilityInstanceId: string): string {
  return `${refKeyPrefix}${ownerType}:${encodeURIComponent(ownerId)}:${capabilityInstanceId}`;
}

// The owner id is URI-encoded, so it holds no colon; the capability instance
// id is everything after the third separator.
export function parseRefKey(refKey: string): ParsedRefKey | null {
  if (!refKey.startsWith(refKeyPrefix)) return null;
  const rest = refKey.slice(refKeyPrefix.length);
  const first = rest.indexOf(":");
  if (first < 0) return null;
  const second = rest.indexOf(":", first + 1);
  if (second < 0) return null;
  const ownerType = rest.slice(0, first);
  if (ownerType !== "service" && ownerType !== "workflow") return null;
  let ownerId: string;
  try {
    ownerId = decodeURIComponent(rest.slice(first + 1, second));
  } catch {
    return null;
  }
  const capabilityInstanceId = rest.slice(second + 1);
  if (ownerId === "" || capabilityInstanceId === "") return null;
  return { ownerType, ownerId, capabilityInstanceId };
}
