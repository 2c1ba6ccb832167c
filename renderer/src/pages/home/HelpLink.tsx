import { CircleHelp } from "lucide-react";
import { toast } from "sonner";
import { invoke } from "../../core/bridge";
import { useT } from "../../core/i18n/textCatalogue";
import { log } from "../../core/log";

// Help from the navigation column: the same "help" action the application
// menu asks for, so the page that opens in the browser is the router's
// (the help centre in the interface language).
export function HelpLink() {
  const t = useT();
  const openHelp = () =>
    void invoke("openApplicationAction", { action: "help" }).catch((error: unknown) => {
      toast.error(t("about.openLinkFailed"));
      log.degraded("[help-center] open browser failed", error);
    });
  return (
    <button
      type="button"
      data-action="open-help"
      onClick={openHelp}
      className="mt-auto flex cursor-pointer items-center gap-2 rounded-md border-0 bg-transparent px-2.5 py-[7px] text-left font-[inherit] text-muted hover:bg-line/60 hover:text-ink"
    >
      <CircleHelp className="size-4 shrink-0" aria-hidden="true" />
      <span className="max-[640px]:sr-only">{t("applicationMenu.velquistHelp")}</span>
    </button>
  );
}
