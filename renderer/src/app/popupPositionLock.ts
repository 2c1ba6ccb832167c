// A pop-up's first placement is kept for a moment: while its content settles
// (fonts, a scrollbar, a measured size) the positioning library nudges it by a
// pixel or two, which reads as a jitter. For 200 ms after the first real
// placement, a nudge of at most 4 CSS pixels on both axes, or a transform that
// is not a plain pixel translation, is put back; a larger move is a real one
// and becomes the kept placement.
export const popupWrapperSelector = "[data-radix-popper-content-wrapper]";
export const popupLockMs = 200;
export const popupNudgePx = 4;

// Where the positioning library parks a pop-up before it has measured it.
const placeholder = /^translate\(\s*0(px)?\s*,\s*-200%\s*\)$/;
const pixelTranslation = /^translate(?:3d)?\(\s*(-?[\d.]+)px\s*,\s*(-?[\d.]+)px\s*(?:,\s*0(?:px)?\s*)?\)$/;

export function isPlaceholderTransform(transform: string): boolean {
  return placeholder.test(transform.trim());
}

export function pixelTranslationOf(transform: string): { x: number; y: number } | null {
  const match = pixelTranslation.exec(transform.trim());
  return match ? { x: Number(match[1]), y: Number(match[2]) } : null;
}

// One wrapper's lock. `next` is told each transform the wrapper gets and
// answers the transform it should have: the same one, or the kept one.
export function createPopupPositionLock(now: () => number) {
  let kept: string | null = null;
  let lockedUntil = 0;
  return {
    next(transform: string): string {
      if (kept === null) {
        if (transform === "" || isPlaceholderTransform(transform)) return transform;
        kept = transform;
        lockedUntil = now() + popupLockMs;
        return transform;
      }
      if (transform === kept || now() >= lockedUntil) return transform;
      const from = pixelTranslationOf(kept);
      const to = pixelTranslationOf(transform);
      if (!from || !to) return kept;
      if (Math.abs(to.x - from.x) <= popupNudgePx && Math.abs(to.y - from.y) <= popupNudgePx) return kept;
      kept = transform;
      return transform;
    },
  };
}

let installed = false;

// Once per document: every pop-up wrapper that appears gets its own lock.
export function installPopupPositionLock(doc: Document = document, now: () => number = () => performance.now()): void {
  if (installed || typeof MutationObserver === "undefined" || !doc.body) return;
  installed = true;
  const watched = new WeakSet<Element>();
  const watch = (wrapper: HTMLElement) => {
    if (watched.has(wrapper)) return;
    watched.add(wrapper);
    const lock = createPopupPositionLock(now);
    const check = () => {
      const wanted = lock.next(wrapper.style.transform);
      if (wanted !== wrapper.style.transform) wrapper.style.transform = wanted;
    };
    check();
    new MutationObserver(check).observe(wrapper, { attributes: true, attributeFilter: ["style"] });
  };
  const scan = (node: Node) => {
    if (!(node instanceof HTMLElement)) return;
    if (node.matches(popupWrapperSelector)) watch(node);
    for (const inner of node.querySelectorAll<HTMLElement>(popupWrapperSelector)) watch(inner);
  };
  scan(doc.body);
  new MutationObserver((records) => {
    for (const record of records) for (const node of record.addedNodes) scan(node);
  }).observe(doc.body, { childList: true, subtree: true });
}
