import { createPortal } from "react-dom";
import { invokePlugin } from "../core/bridge";
import { log } from "../core/log";

type FrameAction = "minimize" | "maximize" | "close";

const actionGlyphs: Record<FrameAction, string> = { minimize: "\u2013", maximize: "\u25a1", close: "\u2715" };
const actionLabels: Record<FrameAction, string> = { minimize: "Minimize", maximize: "Maximize", close: "Close" };
const actionCommands = {
  minimize: "plugin:window|minimize",
  maximize: "plugin:window|toggle_maximize",
  close: "plugin:window|close",
} as const;

// The custom title bar, placed into the chrome header when the window has
// chrome: the document title and the profile's frame actions.
export function TitleBar() {
  const profile = window.__VELQUIST_WINDOW_CHROME__;
  const host = document.getElementById("window-chrome-react-root");
  if (!host || (profile && profile.kind === "none")) return null;
  const actions: readonly FrameAction[] = profile ? profile.frameActions : ["minimize", "maximize", "close"];
  return createPortal(
    <div className="vq-titlebar">
      <span className="vq-titlebar-title">{document.title}</span>
      {actions.map((action) => (
        <button
          key={action}
          type="button"
          data-action={action}
          aria-label={actionLabels[action]}
          title={actionLabels[action]}
          onClick={() =>
            void invokePlugin(actionCommands[action]).catch((error: unknown) =>
              log.degraded(`[window-chrome] ${action} failed`, error),
            )
          }
        >
          {actionGlyphs[action]}
        </button>
      ))}
    </div>,
    host,
  );
}
