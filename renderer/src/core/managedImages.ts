// Images the native side keeps for the page: the page holds only handles,
// each with a lease it gives back with `releaseManagedImage` when done.
import { invoke } from "./bridge";
import { answeredBytes } from "./bytes";

export interface ManagedImageHandle {
  kind: "managed-image";
  assetId: string;
  leaseId: string;
  width: number;
  height: number;
  mimeType: string;
  byteSize: number;
}

export interface ManagedImageBatch {
  images: ManagedImageHandle[];
  rejectedCount: number;
}

export interface ManagedImageRelease {
  released: boolean;
  deleted: boolean;
}

export const malformedManagedImageAnswerText = "managed image answer is malformed";

const handleKeys = ["kind", "assetId", "leaseId", "width", "height", "mimeType", "byteSize"] as const;
const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const positiveInteger = (value: unknown) => Number.isInteger(value) && (value as number) > 0;

// Exactly the handle's keys, each of its kind: anything else is not a handle.
export function isManagedImageHandle(value: unknown): value is ManagedImageHandle {
  if (!value || typeof value !== "object" || Array.isArray(value)) return false;
  const record = value as Record<string, unknown>;
  const keys = Object.keys(record);
  return (
    keys.length === handleKeys.length &&
    handleKeys.every((key) => key in record) &&
    record.kind === "managed-image" &&
    typeof record.assetId === "string" &&
    uuid.test(record.assetId) &&
    typeof record.leaseId === "string" &&
    uuid.test(record.leaseId) &&
    positiveInteger(record.width) &&
    positiveInteger(record.height) &&
    typeof record.mimeType === "string" &&
    record.mimeType !== "" &&
    positiveInteger(record.byteSize)
  );
}

function handleOf(value: unknown): ManagedImageHandle {
  if (!isManagedImageHandle(value)) throw new Error(malformedManagedImageAnswerText);
  return value;
}

// The encoded bytes become a managed image with a first lease.
export async function importManagedImage(bytes: Uint8Array): Promise<ManagedImageHandle> {
  return handleOf(await invoke("importManagedImage", bytes as unknown as Record<string, unknown>));
}

// The encoded bytes as stored (PNG, JPEG or BMP, of the handle's mimeType).
export async function readManagedImage(handle: ManagedImageHandle): Promise<Uint8Array> {
  return answeredBytes(await invoke<unknown>("readManagedImage", { handle }), malformedManagedImageAnswerText);
}

export async function retainManagedImage(handle: ManagedImageHandle): Promise<ManagedImageHandle> {
  return handleOf(await invoke("retainManagedImage", { handle }));
}

export async function releaseManagedImage(handle: ManagedImageHandle): Promise<ManagedImageRelease> {
  const answer = (await invoke<Record<string, unknown>>("releaseManagedImage", { handle })) ?? {};
  return { released: answer.released === true, deleted: answer.deleted === true };
}

// The files picked in the system's dialog, registered; a cancel is no image.
export async function selectManagedImages(): Promise<ManagedImageBatch> {
  const answer = (await invoke<Record<string, unknown>>("selectManagedImages")) ?? {};
  const images = Array.isArray(answer.images) ? answer.images.map(handleOf) : [];
  return { images, rejectedCount: typeof answer.rejectedCount === "number" ? answer.rejectedCount : 0 };
}

export async function selectManagedImage(): Promise<ManagedImageHandle | null> {
  const answer = await invoke<unknown>("selectManagedImage");
  return answer === null || answer === undefined ? null : handleOf(answer);
}
