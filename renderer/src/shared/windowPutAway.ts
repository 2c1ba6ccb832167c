// A kept window's page stays loaded when its window is closed or hidden, so
// what it holds for the user is given back when it hears one of these: its
// own close button (dispatched in the page before the window is asked to
// close) or the document going out of sight.
export const frameCloseEvent = "velquist-frame-close";

export function announceFrameClose(): void {
  window.dispatchEvent(new Event(frameCloseEvent));
}

// Calls `putAway` each time the window is closed by its button or the page goes hidden; answers the stopper.
export function onWindowPutAway(putAway: () => void): () => void {
  const hidden = () => {
    if (document.visibilityState === "hidden") putAway();
  };
  window.addEventListener(frameCloseEvent, putAway);
  document.addEventListener("visibilitychange", hidden);
  return () => {
    window.removeEventListener(frameCloseEvent, putAway);
    document.removeEventListener("visibilitychange", hidden);
  };
}
