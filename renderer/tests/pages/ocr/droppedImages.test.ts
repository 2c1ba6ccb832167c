import { describe, expect, it } from "vitest";
import type { ManagedImageHandle } from "../../../src/core/managedImages";
import { type DroppedImages, DroppedImageHolder, readDropBatch } from "../../../src/pages/ocr/droppedImages";

let next = 0;
function handle(): ManagedImageHandle {
  const hex = (++next).toString(16).padStart(12, "0");
  return {
    kind: "managed-image",
    assetId: `00000000-0000-4000-8000-${hex}`,
    leaseId: `11111111-1111-4111-8111-${hex}`,
    width: 2,
    height: 2,
    mimeType: "image/png",
    byteSize: 70,
  };
}

function holderWith(options: { failRead?: boolean } = {}) {
  const released: string[] = [];
  const forgotten: string[] = [];
  const states: DroppedImages[] = [];
  const holder = new DroppedImageHolder(
    {
      read: async (h) => {
        if (options.failRead) throw new Error("managed image content is unavailable");
        return new Uint8Array([h.byteSize]);
      },
      release: async (h) => void released.push(h.assetId),
      showBytes: (_bytes, _mime) => `blob:${states.length}`,
      forget: (url) => void forgotten.push(url),
    },
    (state) => states.push(state),
  );
  return { holder, released, forgotten, states };
}

describe("dropped images on the OCR page", () => {
  it("keeps only handles from a drop's batch, and its rejected count", () => {
    const good = handle();
    expect(readDropBatch({ images: [good, { kind: "managed-image" }, "x"], rejectedCount: 2 })).toEqual({
      images: [good],
      rejectedCount: 2,
    });
    expect(readDropBatch(null)).toEqual({ images: [], rejectedCount: 0 });
  });

  it("shows a drop's images, and gives their leases back when the next drop takes their place", async () => {
    const { holder, released, forgotten, states } = holderWith();
    const first = [handle(), handle()];
    await holder.take({ images: first, rejectedCount: 1 });
    const shown = states.at(-1)!;
    expect(shown.rejectedCount).toBe(1);
    expect(shown.images.map((image) => image.handle)).toEqual(first);
    expect(shown.images.every((image) => image.url?.startsWith("blob:"))).toBe(true);
    expect(released).toEqual([]);

    const second = [handle()];
    await holder.take({ images: second, rejectedCount: 0 });
    expect(released).toEqual(first.map((h) => h.assetId));
    expect(forgotten).toHaveLength(2);
    expect(states.at(-1)!.images.map((image) => image.handle)).toEqual(second);

    await holder.close();
    expect(released).toEqual([...first, ...second].map((h) => h.assetId));
  });

  it("gives back at once a drop that arrives after the page went, and leases it could not read", async () => {
    const { holder, released, states } = holderWith({ failRead: true });
    const unread = handle();
    await holder.take({ images: [unread], rejectedCount: 0 });
    expect(states.at(-1)!.images[0]!.url).toBeNull();
    await holder.close();
    expect(released).toEqual([unread.assetId]);

    const late = handle();
    await holder.take({ images: [late], rejectedCount: 0 });
    expect(released).toEqual([unread.assetId, late.assetId]);
  });

  it("gives back what it shows when cleared, stops reading it, and shows the next drop", async () => {
    const { holder, released, forgotten, states } = holderWith();
    const shown = [handle(), handle()];
    await holder.take({ images: shown, rejectedCount: 1 });
    await holder.clear();
    expect(released).toEqual(shown.map((h) => h.assetId));
    expect(forgotten).toHaveLength(2);
    expect(states.at(-1)).toEqual({ images: [], rejectedCount: 0 });

    // A drop still being read when cleared is given back and not drawn.
    const reading = handle();
    const taking = holder.take({ images: [reading], rejectedCount: 0 });
    await holder.clear();
    await taking;
    expect(released.at(-1)).toBe(reading.assetId);
    expect(states.at(-1)).toEqual({ images: [], rejectedCount: 0 });

    const next = handle();
    await holder.take({ images: [next], rejectedCount: 0 });
    expect(states.at(-1)!.images.map((image) => image.handle)).toEqual([next]);
    await holder.close();
    expect(released.at(-1)).toBe(next.assetId);
  });
});
