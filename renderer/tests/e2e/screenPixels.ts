// The stand-in's screen grab as pixels: its PNG (8-bit RGB or RGBA, not
// interlaced) decoded, and where a colour lies in it.
import { inflateSync } from "node:zlib";
import type { DesktopControl } from "./desktopControl";

export interface ScreenRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Pixels {
  width: number;
  height: number;
  rgb(x: number, y: number): [number, number, number];
}

export function decodePng(png: Buffer): Pixels {
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data: Buffer[] = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.toString("latin1", offset + 4, offset + 8);
    const body = png.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const colourType = body[9];
      if (body[8] !== 8 || (colourType !== 2 && colourType !== 6) || body[12] !== 0)
        throw new Error("an 8-bit RGB or RGBA PNG without interlacing is expected");
      channels = colourType === 6 ? 4 : 3;
    } else if (type === "IDAT") {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)]!;
    for (let i = 0; i < stride; i += 1) {
      const x = raw[y * (stride + 1) + 1 + i]!;
      const a = i >= channels ? out[y * stride + i - channels]! : 0;
      const b = y > 0 ? out[(y - 1) * stride + i]! : 0;
      const c = y > 0 && i >= channels ? out[(y - 1) * stride + i - channels]! : 0;
      const p = a + b - c;
      const paeth =
        Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c)
          ? a
          : Math.abs(p - b) <= Math.abs(p - c)
            ? b
            : c;
      const predicted = [0, a, b, (a + b) >> 1, paeth][filter]!;
      out[y * stride + i] = (x + predicted) & 0xff;
    }
  }
  return {
    width,
    height,
    rgb: (x, y) => {
      const at = y * stride + x * channels;
      return [out[at]!, out[at + 1]!, out[at + 2]!];
    },
  };
}

// `seen`: what a person sees, with the windows excluded from capture.
export async function grabScreen(desktop: DesktopControl, rect: ScreenRect, seen = false): Promise<Pixels> {
  const grab = await desktop.call<{ png: string }>("screen.grab", { rect, ...(seen ? { seen: true } : {}) });
  return decodePng(Buffer.from(grab.png, "base64"));
}

// The box of the pixels of one colour, in screen coordinates; none when absent.
export function boxOfColour(pixels: Pixels, origin: ScreenRect, colour: [number, number, number]): ScreenRect | null {
  let box: ScreenRect | null = null;
  for (let y = 0; y < pixels.height; y += 1) {
    for (let x = 0; x < pixels.width; x += 1) {
      const [r, g, b] = pixels.rgb(x, y);
      if (r !== colour[0] || g !== colour[1] || b !== colour[2]) continue;
      const sx = origin.left + x;
      const sy = origin.top + y;
      box = box
        ? {
            left: Math.min(box.left, sx),
            top: Math.min(box.top, sy),
            right: Math.max(box.right, sx + 1),
            bottom: Math.max(box.bottom, sy + 1),
          }
        : { left: sx, top: sy, right: sx + 1, bottom: sy + 1 };
    }
  }
  return box;
}
