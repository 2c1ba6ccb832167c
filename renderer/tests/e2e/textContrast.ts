// How well a person can read an element's words: the contrast ratio (as
// WCAG reckons it, 1 to 21) of their colour against what is drawn behind
// them, the element's and its ancestors' backgrounds laid over each other.
import type { Locator } from "playwright-core";
import { contrastRatio, type Rgb } from "../support/contrast";

export async function textContrast(element: Locator): Promise<number> {
  const [ink, behind] = await element.evaluate((node): [Rgb, Rgb] => {
    // A colour in any of CSS's forms (the theme's are oklch) as sRGB, drawn to learn it.
    const canvas = document.createElement("canvas");
    canvas.width = 1;
    canvas.height = 1;
    const pen = canvas.getContext("2d", { willReadFrequently: true })!;
    const parse = (colour: string): [number, number, number, number] => {
      pen.clearRect(0, 0, 1, 1);
      pen.fillStyle = colour;
      pen.fillRect(0, 0, 1, 1);
      const [r, g, b, a] = pen.getImageData(0, 0, 1, 1).data;
      return a === 0 ? [0, 0, 0, 0] : [r!, g!, b!, a! / 255];
    };
    // The backgrounds from the element outwards, then laid from the outermost in.
    const layers: Array<[number, number, number, number]> = [];
    for (let at: Element | null = node; at; at = at.parentElement) {
      const [r, g, b, a] = parse(getComputedStyle(at).backgroundColor);
      if (a > 0) layers.push([r, g, b, a]);
      if (a >= 1) break;
    }
    let behind: [number, number, number] = [255, 255, 255];
    for (const [r, g, b, a] of layers.reverse())
      behind = [r * a + behind[0] * (1 - a), g * a + behind[1] * (1 - a), b * a + behind[2] * (1 - a)];
    const [r, g, b, a] = parse(getComputedStyle(node).color);
    const ink: [number, number, number] = [
      r * a + behind[0] * (1 - a),
      g * a + behind[1] * (1 - a),
      b * a + behind[2] * (1 - a),
    ];
    return [ink, behind];
  });
  return contrastRatio(ink, behind);
}

// Below this a line of ordinary-sized words is hard to read.
export const readableContrast = 4.5;
