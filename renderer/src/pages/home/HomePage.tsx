import { Suspense, useEffect } from "react";
import { Toaster, toast } from "sonner";
import { useT, useUiLanguage } from "../../core/i18n/textCatalogue";
import { PromptSurface } from "../workflows/PromptSurface";
import { CommandMenu } from "./CommandMenu";
import { HelpLink } from "./HelpLink";
import { homeSections, preloadHomeSection, preloadInactiveHomeSections, sectionComponent } from "./homeSections";
import { useNavigation } from "../../shared/navigationStore";
import { useReadinessState } from "../../shared/windowContext";

export { preloadInactiveHomeSections };

// The section the window opens on comes with the page, so the first mount
// draws it instead of an empty column: the page's load waits for it. A
// failure is left to its render.
export const openingSectionLoaded: Promise<void> = preloadHomeSection(useNavigation.getState().section).catch(() => {});

// The main window: a navigation column and the chosen section.
export default function HomePage() {
  const t = useT();
  const language = useUiLanguage();
  // Notices keep the words they were shown with; a new language clears them.
  // biome-ignore lint/correctness/useExhaustiveDependencies: the language is the trigger
  useEffect(() => () => void toast.dismiss(), [language]);
  const readiness = useReadinessState();
  const activeId = useNavigation((state) => state.section);
  const open = useNavigation((state) => state.open);
  const active = homeSections.find((section) => section.id === activeId) ?? homeSections[0]!;
  const Section = sectionComponent(active);
  // A narrow window keeps the sections' icons and gives the room to the page.
  // The menu and the notices stay out of the grid: as grid items they took a
  // row of their own and cut the navigation column short.
  return (
    <>
      <div
        className="grid h-full grid-cols-[200px_1fr] grid-rows-[minmax(0,1fr)] bg-page max-[640px]:grid-cols-[60px_1fr]"
        data-page="home"
        data-readiness={readiness}
      >
        <nav
          className="flex flex-col gap-0.5 border-r border-line px-3 py-5 max-[640px]:px-2"
          aria-label={t("nav.sections")}
        >
          <div className="px-2.5 pb-3.5 text-[15px] font-semibold max-[640px]:hidden">{t("app.name")}</div>
          {homeSections.map((section) => {
            const Icon = section.icon;
            const current = section.id === active.id;
            return (
              <button
                key={section.id}
                type="button"
                data-section={section.id}
                aria-current={current ? "page" : undefined}
                onClick={() => open(section.id)}
                className={`flex cursor-pointer items-center gap-2 rounded-md border-0 px-2.5 py-[7px] text-left font-[inherit] ${current ? "bg-accent/15 font-semibold text-accent" : "bg-transparent text-ink hover:bg-line/60"}`}
              >
                <Icon className="size-4 shrink-0" aria-hidden="true" />
                <span className="max-[640px]:sr-only">{t(section.titleKey)}</span>
              </button>
            );
          })}
          <HelpLink />
        </nav>
        <main className="min-w-0 overflow-x-hidden overflow-y-auto px-7 py-6 max-[640px]:px-4">
          <Suspense fallback={null}>
            <Section />
          </Suspense>
        </main>
      </div>
      <CommandMenu />
      <PromptSurface />
      {/* The notices' region and close button are named in the page's language, not the library's English. */}
      <Toaster
        position="bottom-right"
        richColors
        closeButton
        containerAriaLabel={t("notices.region")}
        toastOptions={{ closeButtonAriaLabel: t("notices.close") }}
      />
    </>
  );
}
