// Image files dropped on the OCR window arrive as managed images: the page
// holds their leases while it shows them and gives them back when a later drop
// takes their place, the window is put away or the page goes.
import { useEffect, useState } from "react";
import { invoke, listen } from "../../core/bridge";
import { log } from "../../core/log";
import {
  type ManagedImageHandle,
  isManagedImageHandle,
  readManagedImage,
  releaseManagedImage,
  selectManagedImages,
} from "../../core/managedImages";
import { onWindowPutAway } from "../../shared/windowPutAway";

export const managedImageDropEvent = "ocr-managed-image-drop";

export interface DroppedImage {
  handle: ManagedImageHandle;
  url: string | null; // a blob URL of the encoded bytes, null while unread or unreadable
}

export interface DroppedImages {
  images: DroppedImage[];
  rejectedCount: number;
}

// The batch's handles, in the drop's order; anything that is not a handle is not kept.
export function readDropBatch(payload: unknown): { images: ManagedImageHandle[]; rejectedCount: number } {
  const record = (payload ?? {}) as Record<string, unknown>;
  const images = Array.isArray(record.images) ? record.images.filter(isManagedImageHandle) : [];
  const rejected = record.rejectedCount;
  return { images, rejectedCount: typeof rejected === "number" && Number.isInteger(rejected) ? rejected : 0 };
}

export interface DropHolderDeps {
  read(handle: ManagedImageHandle): Promise<Uint8Array>;
  release(handle: ManagedImageHandle): Promise<unknown>;
  showBytes(bytes: Uint8Array, mimeType: string): string;
  forget(url: string): void;
}

// The leases of the latest drop. Each drop replaces the one before (whose
// leases go back); clear gives back what is shown and keeps taking drops;
// close gives back whatever is still held, and a drop that arrives after it is
// given back at once.
export class DroppedImageHolder {
  private held: DroppedImage[] = [];
  private rejectedCount = 0;
  private generation = 0;
  private closed = false;

  constructor(
    private readonly deps: DropHolderDeps,
    private readonly changed: (state: DroppedImages) => void,
  ) {}

  async take(payload: unknown): Promise<void> {
    const batch = readDropBatch(payload);
    const current = batch.images.map((handle) => ({ handle, url: null as string | null }));
    if (this.closed) return this.release(current);
    const mine = ++this.generation;
    const previous = this.held;
    this.held = current;
    this.rejectedCount = batch.rejectedCount;
    this.publish();
    await this.release(previous);
    for (const image of current) {
      if (this.closed || mine !== this.generation) return;
      try {
        const bytes = await this.deps.read(image.handle);
        if (this.closed || mine !== this.generation) return;
        image.url = this.deps.showBytes(bytes, image.handle.mimeType);
        this.publish();
      } catch (error) {
        log.degraded("[ocr-drop] reading a dropped image failed", error);
      }
    }
  }

  clear(): Promise<void> {
    if (this.closed) return Promise.resolve();
    ++this.generation;
    const held = this.held;
    this.held = [];
    this.rejectedCount = 0;
    this.publish();
    return this.release(held);
  }

  close(): Promise<void> {
    this.closed = true;
    const held = this.held;
    this.held = [];
    return this.release(held);
  }

  private publish(): void {
    this.changed({ images: [...this.held], rejectedCount: this.rejectedCount });
  }

  private async release(images: DroppedImage[]): Promise<void> {
    for (const image of images) {
      if (image.url) this.deps.forget(image.url);
      await this.deps
        .release(image.handle)
        .catch((error: unknown) => log.degraded("[ocr-drop] releasing a dropped image failed", error));
    }
  }
}

const pageDeps: DropHolderDeps = {
  read: readManagedImage,
  release: releaseManagedImage,
  showBytes: (bytes, mimeType) => URL.createObjectURL(new Blob([bytes as BlobPart], { type: mimeType })),
  forget: (url) => URL.revokeObjectURL(url),
};

// The page's holder while it is up: the bus commands that bring images in use it.
let pageHolder: DroppedImageHolder | null = null;

function holderOrFail(): DroppedImageHolder {
  if (!pageHolder) throw new Error("the OCR window's image list is not up");
  return pageHolder;
}

// A batch of managed images {images, rejectedCount}, as a drop brings them.
export async function takeDroppedImages(batch: unknown): Promise<{ count: number }> {
  const holder = holderOrFail();
  await holder.take(batch);
  return { count: readDropBatch(batch).images.length };
}

// The images the user picks in the system's open-file dialog; none when they cancel.
export async function pickImages(): Promise<{ count: number }> {
  const holder = holderOrFail();
  const batch = await selectManagedImages();
  await holder.take(batch);
  return { count: batch.images.length };
}

// The picture or image files on the clipboard; nothing changes when it holds none.
export async function pasteImages(): Promise<{ count: number }> {
  const holder = holderOrFail();
  const payload = (await invoke<Record<string, unknown>>("readClipboardImportPayload")) ?? {};
  if (payload.kind !== "images") return { count: 0 };
  await holder.take(payload);
  return { count: readDropBatch(payload).images.length };
}

// The images of the latest drop on this page, of the latest pick in the
// system's open-file dialog or of the latest paste: each takes the place of
// what was shown, and all are given back when the window is closed or goes
// out of sight.
export function useDroppedImages(): DroppedImages & { pick(): void; paste(): void } {
  const [state, setState] = useState<DroppedImages>({ images: [], rejectedCount: 0 });
  const [holder, setHolder] = useState<DroppedImageHolder | null>(null);
  useEffect(() => {
    const made = new DroppedImageHolder(pageDeps, setState);
    setHolder(made);
    pageHolder = made;
    const unlisten = listen(managedImageDropEvent, (event) => void made.take(event.payload));
    const stopPutAway = onWindowPutAway(() => void made.clear());
    return () => {
      if (pageHolder === made) pageHolder = null;
      stopPutAway();
      void unlisten.then((stop) => stop()).catch(() => {});
      void made.close();
    };
  }, []);
  const pick = () => {
    if (!holder) return;
    void pickImages().catch((error: unknown) => log.degraded("[ocr-drop] picking images failed", error));
  };
  const paste = () => {
    if (!holder) return;
    void pasteImages().catch((error: unknown) => log.degraded("[ocr-drop] pasting images failed", error));
  };
  return { ...state, pick, paste };
}
