// The recognised lines of a region grouped into the blocks the overlay draws:
// lines stacked closely, one under the other, are one paragraph (a subtitle's
// two lines, a wrapped chat message) and are translated together; lines
// apart (another message further down, a label beside) are blocks of their
// own, each translated and drawn where it was read.

export interface LineBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ReadLine {
  text: string;
  bbox: LineBox;
}

// A gap between two lines up to this share of the upper line's height still
// reads as one paragraph.
const paragraphGapShare = 0.6;

const overlapsAcross = (a: LineBox, b: LineBox) => Math.max(a.x, b.x) < Math.min(a.x + a.width, b.x + b.width);

// The lines in reading order (top to bottom, then left to right), grouped.
export function paragraphsOf(lines: readonly ReadLine[]): ReadLine[][] {
  const ordered = [...lines].sort((a, b) => a.bbox.y - b.bbox.y || a.bbox.x - b.bbox.x);
  const paragraphs: ReadLine[][] = [];
  for (const line of ordered) {
    const joined = paragraphs.find((paragraph) => {
      const last = paragraph[paragraph.length - 1]!.bbox;
      const gap = line.bbox.y - (last.y + last.height);
      return gap <= last.height * paragraphGapShare && gap > -last.height / 2 && overlapsAcross(last, line.bbox);
    });
    if (joined) joined.push(line);
    else paragraphs.push([line]);
  }
  return paragraphs;
}
