// What the region session's tests hand it: the primary monitor, and a frame's
// managed image by its lease.
import type { ManagedImageHandle } from "../../src/core/managedImages";

export const primaryMonitor = {
  id: "windows-monitor-0",
  bounds: { x: 0, y: 0, width: 1920, height: 1080 },
  workArea: { x: 0, y: 0, width: 1920, height: 1040 },
  isPrimary: true,
  dpi: 96,
};

export const frameHandle = (leaseId: string): ManagedImageHandle => ({
  kind: "managed-image",
  assetId: "0b8a0f52-4c1e-4f0e-9a51-3b0e8b9f2d11",
  leaseId,
  width: 300,
  height: 60,
  mimeType: "image/bmp",
  byteSize: 72054,
});
