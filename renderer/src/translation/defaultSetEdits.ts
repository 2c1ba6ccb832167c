// Edits of a default set's member list as a form makes them.
import { extensionIdOfInstance, parseCapabilityRefKey } from "../extensions/runtime/capabilityRef";
import type { DefaultSetMember } from "./defaultSets";

// The member moved one place up (-1) or down (+1); at an end it stays.
export function movedMember(members: readonly DefaultSetMember[], refKey: string, step: -1 | 1): DefaultSetMember[] {
  const out = [...members];
  const from = out.findIndex((member) => member.capabilityInstanceRefKey === refKey);
  const to = from + step;
  if (from < 0 || to < 0 || to >= out.length) return out;
  [out[from], out[to]] = [out[to]!, out[from]!];
  return out;
}

// A member whose service is not there (removed, not set up): named by its
// extension, the last part of its id ("velquist.google-translate").
export function serviceNameOf(refKey: string): string {
  const ref = parseCapabilityRefKey(refKey);
  if (!ref) return refKey;
  const extensionId = ref.ownerType === "service" ? extensionIdOfInstance(ref.ownerId) : ref.ownerId;
  return extensionId.split("/").pop() || extensionId;
}
