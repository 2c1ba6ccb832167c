// Behaviour every application page shares: no zoom, no back/forward buttons,
// no dragging links or images out, no browser context menu.
export function installGlobalPageBehaviour(): void {
  window.addEventListener("mousedown", (event) => {
    if (event.button === 3 || event.button === 4) event.preventDefault();
  });
  window.addEventListener(
    "wheel",
    (event) => {
      if (event.ctrlKey) event.preventDefault();
    },
    { capture: true, passive: false },
  );
  window.addEventListener("dragstart", (event) => {
    const target = event.target;
    if (target instanceof HTMLAnchorElement || target instanceof HTMLImageElement) event.preventDefault();
  });
  window.addEventListener("contextmenu", (event) => event.preventDefault());
}
