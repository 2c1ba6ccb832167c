import { Maximize2, Minus, X } from "lucide-react";
import { useEffect, useMemo } from "react";
import { createPortal } from "react-dom";
import { invoke, invokePlugin } from "../core/bridge";
import { useT } from "../core/i18n/textCatalogue";
import { log } from "../core/log";
import { announceFrameClose } from "../shared/windowPutAway";
import { PanelTitleActions } from "./PanelTitleActions";
import { createWindowDrag, isNoDragTarget } from "./windowDrag";

type FrameAction = "minimize" | "maximize" | "close";

const actionIcons = { minimize: Minus, maximize: Maximize2, close: X } as const;
const actionCommands = {
  minimize: "plugin:window|minimize",
  maximize: "plugin:window|toggle_maximize",
  close: "plugin:window|close",
} as const;

// The custom title bar, placed into the chrome header when the window has
// chrome: the document title and the profile's frame actions.
export function TitleBar() {
  const t = useT();
  const drag = useMemo(
    () =>
      createWindowDrag({
        startNative: () => invokePlugin("plugin:window|start_dragging"),
        startFallback: () => invoke("startWindowDrag"),
        step: (line) => log.step(line),
        degraded: (line, error) => log.degraded(line, error),
      }),
    [],
  );
  useEffect(() => {
    const release = () => drag.release();
    const blur = () => drag.blur();
    const move = (event: MouseEvent) => drag.move(event.clientX, event.clientY, event.buttons);
    window.addEventListener("mouseup", release);
    window.addEventListener("blur", blur);
    window.addEventListener("mousemove", move);
    return () => {
      window.removeEventListener("mouseup", release);
      window.removeEventListener("blur", blur);
      window.removeEventListener("mousemove", move);
    };
  }, [drag]);
  const profile = window.__VELQUIST_WINDOW_CHROME__;
  const host = document.getElementById("window-chrome-react-root");
  if (!host || (profile && profile.kind === "none")) return null;
  const actions: readonly FrameAction[] = profile ? profile.frameActions : ["minimize", "maximize", "close"];
  return createPortal(
    // biome-ignore lint/a11y/noStaticElementInteractions: dragging the window by its title area is a pointer gesture; what it holds for keys are buttons
    <div
      className="flex h-full items-center pl-3 font-sans select-none"
      // A borderless window moves by its title area; its buttons stay buttons.
      onMouseDown={(event) =>
        drag.press(event.button, event.clientX, event.clientY, isNoDragTarget(event.target as Element))
      }
    >
      <span className="flex-1 font-semibold">{t("app.name")}</span>
      {actions.map((action) => {
        const Icon = actionIcons[action];
        const label = t(`titlebar.${action}`);
        return (
          <button
            key={action}
            type="button"
            data-action={action}
            aria-label={label}
            title={label}
            className={`flex h-full w-11 cursor-pointer items-center justify-center border-0 bg-transparent text-inherit ${action === "close" ? "hover:bg-[#e81123] hover:text-white" : "hover:bg-black/5"}`}
            onClick={() => {
              if (action === "close") announceFrameClose();
              void invokePlugin(actionCommands[action]).catch((error: unknown) =>
                log.degraded(`[window-chrome] ${action} failed`, error),
              );
            }}
          >
            <Icon className="size-3.5" aria-hidden="true" />
          </button>
        );
      })}
      {profile?.kind === "translation" && <PanelTitleActions />}
    </div>,
    host,
  );
}
