// Which backdrop the window is styled for: "acrylic" lets the system's
// material show through the page background, "solid" draws it opaque. The
// program runs only on Windows, so every window in the shell asks; outside
// the shell (a page opened in a browser) there is no material.
import type { WindowFlag } from "../core/route";

export type BackdropMode = "acrylic" | "solid";

export interface BackdropHost {
  read(): Promise<unknown>;
  degraded(line: string): void;
}

// The windows whose page sits on native material.
const materialWindows: ReadonlySet<WindowFlag> = new Set(["main", "translation", "ocr"]);

export async function resolveBackdropMode(windowFlag: WindowFlag, host: BackdropHost): Promise<BackdropMode | null> {
  if (!materialWindows.has(windowFlag)) return null;
  try {
    const mode = await host.read();
    if (mode === "acrylic" || mode === "solid") return mode;
    throw new Error(`unknown backdrop mode ${String(mode)}`);
  } catch {
    // The OCR window shows a captured image behind its results: without the
    // system's answer it stays opaque. The others keep the default.
    const fallback: BackdropMode = windowFlag === "ocr" ? "solid" : "acrylic";
    host.degraded(`[windows-backdrop] event=renderer-mode-resolve outcome=${fallback} source=ipc-unavailable`);
    return fallback;
  }
}
