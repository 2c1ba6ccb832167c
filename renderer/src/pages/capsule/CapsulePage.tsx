import { Languages, X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef } from "react";
import { useT } from "../../core/i18n/textCatalogue";
import { Button } from "../../ui/Button";
import { closeCapsule, setCapsuleMeasure, translateInPanel, useCapsule } from "./capsuleSession";
import { startCapsuleTrayPopup, useTrayPopup } from "./capsuleTrayPopup";
import { TrayMenu } from "./TrayMenu";

export interface CapsuleBootstrapFailure {
  readonly diagnosticId: string;
  readonly cause: string;
}

// Fetched ahead of the first trigger; nothing heavy yet.
export function preloadCapsulePageContent(): Promise<void> {
  return Promise.resolve();
}

// The capsule is the whole window: one row with the selected text and its
// actions, sized to its content (the window follows the measured size).
export default function CapsulePage(props: { bootstrapFailure?: CapsuleBootstrapFailure }) {
  const t = useT();
  const trigger = useCapsule((state) => state.trigger);
  const bar = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    setCapsuleMeasure(() => {
      const box = bar.current?.getBoundingClientRect();
      return box && box.width > 0 ? { width: box.width, height: box.height } : undefined;
    });
  }, []);
  // The same window shows the tray icon's menu when asked.
  const trayPopup = useTrayPopup();
  useEffect(() => void startCapsuleTrayPopup(), []);
  if (trayPopup) return <TrayMenu popup={trayPopup} />;
  if (props.bootstrapFailure) {
    return (
      <div className="box-border inline-flex items-center gap-2 rounded-lg border border-line bg-page px-3 py-2" data-page="capsule" ref={bar}>
        <p className="m-0 text-[13px] text-bad" data-capsule-bootstrap-failure={props.bootstrapFailure.diagnosticId}>
          {t("capsule.bootstrapFailure", { id: props.bootstrapFailure.diagnosticId })}
        </p>
      </div>
    );
  }
  return (
    <div
      className="box-border inline-flex h-[42px] max-w-[420px] items-center gap-1 rounded-lg border border-line bg-page pr-1 pl-3 whitespace-nowrap shadow-sm"
      data-page="capsule"
      ref={bar}
    >
      <span className="mr-1 max-w-[220px] truncate text-[13px] text-muted" data-field="capsule-text" title={trigger?.text}>
        {trigger?.text || t("capsule.noSelection")}
      </span>
      <Button className="px-2.5 py-1 text-[13px]" data-action="capsule-translate" disabled={!trigger?.text} onClick={() => void translateInPanel()}>
        <Languages className="size-4" aria-hidden="true" />
        {t("capsule.translate")}
      </Button>
      <Button variant="quiet" className="px-1.5 py-1" data-action="capsule-close" aria-label={t("capsule.close")} onClick={() => void closeCapsule("close-action")}>
        <X className="size-4" aria-hidden="true" />
      </Button>
    </div>
  );
}
