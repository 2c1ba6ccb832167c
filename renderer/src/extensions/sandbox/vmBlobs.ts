// Host-backed Blobs: their bytes live in the worker, count against the instance's memory
// limit beside the VM heap, and are freed when the VM reports the Blob gone.
import { blob_record_overhead_bytes, vm_memory_limit_bytes } from "./protocol";
import { memoryDump, readBuffers, type HostFunctionKit } from "./vmCalls";
import { quotaError, type VmRecord } from "./workerState";

export function addBlobFunctions(record: VmRecord, kit: HostFunctionKit): void {
  const { vm } = record;
  kit.add("blobCreate", (parts_json, buffers, type) => {
    const parts = JSON.parse(kit.str(parts_json)) as { text?: string; bytes?: number; blob?: number }[];
    const byte_parts = readBuffers(vm, buffers);
    const chunks: Uint8Array[] = [];
    for (const part of parts) {
      if (part.text !== undefined) chunks.push(new TextEncoder().encode(part.text));
      else if (part.bytes !== undefined) chunks.push(byte_parts[part.bytes] ?? new Uint8Array(0));
      else if (part.blob !== undefined) {
        const blob = record.nativeBlobs.get(part.blob);
        if (!blob) throw new TypeError(`Unknown Blob part id=${part.blob}`);
        chunks.push(blob.bytes);
      }
    }
    const size = chunks.reduce((sum, chunk) => sum + chunk.length, 0);
    reserveBlobBytes(record, size + blob_record_overhead_bytes);
    const bytes = new Uint8Array(size);
    let offset = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, offset);
      offset += chunk.length;
    }
    const id = ++record.blobIdCounter;
    record.nativeBlobs.set(id, { bytes, type: kit.str(type) });
    return vm.newString(JSON.stringify({ id, size }));
  });
  kit.add("blobFree", (ids_json) => {
    for (const id of JSON.parse(kit.str(ids_json)) as number[]) {
      const blob = record.nativeBlobs.get(id);
      if (!blob) continue;
      record.nativeBlobs.delete(id);
      record.blobBytes -= blob.bytes.length + blob_record_overhead_bytes;
    }
  });
  kit.add("blobBytes", (id) => {
    const blob = record.nativeBlobs.get(kit.num(id));
    if (!blob) throw new TypeError(`Unknown Blob id=${kit.num(id)}`);
    return kit.bufferHandle(blob.bytes);
  });
}

// Blob bytes live outside the VM heap but count against the same limit: a Blob that does not
// fit beside the heap and the live Blobs is refused.
function reserveBlobBytes(record: VmRecord, bytes: number): void {
  const heap = Number(memoryDump(record) ?? 0);
  if (heap + record.blobBytes + bytes > vm_memory_limit_bytes) {
    throw quotaError(
      `Extension ${record.extensionId} cannot keep a Blob of ${bytes - blob_record_overhead_bytes} more bytes within its ${vm_memory_limit_bytes}-byte memory limit`,
    );
  }
  record.blobBytes += bytes;
}
