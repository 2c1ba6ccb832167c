import { Command } from "cmdk";
import { useEffect, useState } from "react";
import { useT } from "../../core/i18n/textCatalogue";
import { useNavigation } from "../../shared/navigationStore";
import { homeSections } from "./homeSections";

// Ctrl+K: the main window's sections by name, typed to filter, Enter to go.
export function CommandMenu() {
  const t = useT();
  const [shown, setShown] = useState(false);
  const open = useNavigation((state) => state.open);
  useEffect(() => {
    const toggle = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.key.toLowerCase() !== "k") return;
      event.preventDefault();
      setShown((was) => !was);
    };
    window.addEventListener("keydown", toggle);
    return () => window.removeEventListener("keydown", toggle);
  }, []);
  return (
    <Command.Dialog
      open={shown}
      onOpenChange={setShown}
      label={t("commandMenu.label")}
      container={document.getElementById("application-overlay-root") ?? undefined}
      overlayClassName="fixed inset-0 bg-slate-900/30"
      contentClassName="fixed top-[20%] left-1/2 w-[440px] max-w-[90vw] -translate-x-1/2 overflow-hidden rounded-xl bg-card font-sans text-sm text-ink shadow-xl"
      data-command-menu
    >
      <Command.Input
        className="w-full border-0 border-b border-line px-4 py-3 font-[inherit] text-sm outline-none"
        placeholder={t("commandMenu.placeholder")}
      />
      <Command.List className="max-h-72 overflow-auto p-1.5">
        <Command.Empty className="px-3 py-4 text-center text-muted">{t("commandMenu.empty")}</Command.Empty>
        <Command.Group
          heading={t("nav.sections")}
          className="[&_[cmdk-group-heading]]:px-2.5 [&_[cmdk-group-heading]]:py-1.5 [&_[cmdk-group-heading]]:text-xs [&_[cmdk-group-heading]]:text-muted"
        >
          {homeSections.map((section) => {
            const Icon = section.icon;
            return (
              <Command.Item
                key={section.id}
                value={t(section.titleKey)}
                data-command-section={section.id}
                onSelect={() => {
                  open(section.id);
                  setShown(false);
                }}
                className="flex cursor-pointer items-center gap-2 rounded-md px-2.5 py-2 data-[selected=true]:bg-indigo-100 data-[selected=true]:text-blue-900"
              >
                <Icon className="size-4 shrink-0" aria-hidden="true" />
                {t(section.titleKey)}
              </Command.Item>
            );
          })}
        </Command.Group>
      </Command.List>
    </Command.Dialog>
  );
}
