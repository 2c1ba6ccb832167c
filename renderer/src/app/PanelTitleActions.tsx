import { Pin, Settings, X } from "lucide-react";
import { useEffect, useState } from "react";
import { invoke, invokePlugin } from "../core/bridge";
import { executeBusCommand } from "../core/bus/windowBus";
import { useT } from "../core/i18n/textCatalogue";
import { log } from "../core/log";

const buttonClass = "flex h-full w-10 cursor-pointer items-center justify-center border-0 bg-transparent text-inherit";

// The translation panel's own title-bar buttons: its settings in the main
// window, a pin that keeps the panel
// on screen when the user turns elsewhere, and a close that puts it away
// (the window stays alive, hidden, and its place is remembered).
export function PanelTitleActions() {
  const t = useT();
  const [pinned, setPinned] = useState(false);
  useEffect(() => {
    let live = true;
    void invoke<boolean>("getTranslationPinned")
      .then((value) => live && setPinned(value === true))
      .catch((error: unknown) => log.degraded("[translation-panel] pin state read failed", error));
    return () => {
      live = false;
    };
  }, []);
  const togglePin = () => {
    const next = !pinned;
    void invoke("setTranslationPinned", { pinned: next })
      .then(() => setPinned(next))
      .catch((error: unknown) => log.degraded("[translation-panel] pin change failed", error));
  };
  const close = () =>
    void invokePlugin("plugin:window|close").catch((error: unknown) =>
      log.degraded("[translation-panel] close failed", error),
    );
  const openSettings = () =>
    void executeBusCommand("window.openTranslationSettings").catch((error: unknown) =>
      log.degraded("[translation-panel] settings could not be opened", error),
    );
  const pinLabel = t(pinned ? "titlebar.unpin" : "titlebar.pin");
  return (
    <>
      <button
        type="button"
        data-action="settings"
        aria-label={t("titlebar.settings")}
        title={t("titlebar.settings")}
        className={`${buttonClass} hover:bg-black/5`}
        onClick={openSettings}
      >
        <Settings className="size-3.5" aria-hidden="true" />
      </button>
      <button
        type="button"
        data-action="pin"
        aria-pressed={pinned}
        aria-label={pinLabel}
        title={pinLabel}
        className={`${buttonClass} ${pinned ? "bg-accent/10 text-accent" : "hover:bg-black/5"}`}
        onClick={togglePin}
      >
        <Pin className={`size-3.5 ${pinned ? "fill-current" : ""}`} aria-hidden="true" />
      </button>
      <button
        type="button"
        data-action="close"
        aria-label={t("titlebar.close")}
        title={t("titlebar.close")}
        className={`${buttonClass} hover:bg-[#e81123] hover:text-white`}
        onClick={close}
      >
        <X className="size-3.5" aria-hidden="true" />
      </button>
    </>
  );
}
