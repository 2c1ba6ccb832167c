// Moving a window that has no native title bar: a primary press outside the
// interactive elements arms a drag, moving 4 CSS pixels from the press point
// starts it, and a release or a lost focus disarms it. When the webview's own
// drag cannot start, the native command moves the window instead.

export const windowDragThresholdPx = 4;

// What a press on it must not turn into a window move.
export const noDragSelector = [
  "button",
  "a[href]",
  "input",
  "select",
  "textarea",
  "summary",
  "label",
  '[contenteditable]:not([contenteditable="false"])',
  "[data-no-drag]",
  ...[
    "button",
    "link",
    "checkbox",
    "radio",
    "switch",
    "tab",
    "menuitem",
    "menuitemcheckbox",
    "menuitemradio",
    "option",
    "slider",
    "spinbutton",
    "textbox",
    "searchbox",
    "combobox",
    "treeitem",
  ].map((role) => `[role="${role}"]`),
].join(", ");

export function isNoDragTarget(target: { closest(selector: string): unknown } | null): boolean {
  return target !== null && target.closest(noDragSelector) !== null;
}

export interface WindowDragHost {
  startNative(): Promise<unknown>;
  startFallback(): Promise<unknown>;
  step(line: string): void;
  degraded(line: string, error: unknown): void;
}

export interface WindowDragArm {
  press(button: number, x: number, y: number, onInteractive: boolean): void;
  // `buttons` is the pointer's held-button mask.
  move(x: number, y: number, buttons: number): void;
  release(): void;
  blur(): void;
}

export function createWindowDrag(host: WindowDragHost): WindowDragArm {
  let armedAt: { x: number; y: number } | null = null;
  const start = async () => {
    try {
      await host.startNative();
      return;
    } catch (error) {
      host.degraded("[window-drag] native start failed", error);
    }
    try {
      await host.startFallback();
      host.step("[window-drag] custom fallback completed");
    } catch (error) {
      host.degraded("[window-drag] custom fallback start failed", error);
    }
  };
  return {
    press(button, x, y, onInteractive) {
      armedAt = button === 0 && !onInteractive ? { x, y } : null;
    },
    move(x, y, buttons) {
      if (!armedAt) return;
      if ((buttons & 1) === 0) {
        armedAt = null;
        return;
      }
      if (Math.hypot(x - armedAt.x, y - armedAt.y) < windowDragThresholdPx) return;
      armedAt = null;
      void start();
    },
    release() {
      armedAt = null;
    },
    blur() {
      armedAt = null;
    },
  };
}
