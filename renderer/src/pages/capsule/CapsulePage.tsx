import { useEffect } from "react";
import { commandBus, hasCommandBus } from "../../core/bus/windowBus";
import { useT } from "../../core/i18n/textCatalogue";
import { attachLiveTranslation } from "../../shared/liveTranslation";
import { LiveTranslationCard } from "../../shared/LiveTranslationCard";
import { WindowStatus } from "../../shared/WindowStatus";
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

export default function CapsulePage(props: { bootstrapFailure?: CapsuleBootstrapFailure }) {
  const t = useT();
  const trayPopup = useTrayPopup();
  useEffect(() => void startCapsuleTrayPopup(), []);
  if (trayPopup) return <TrayMenu popup={trayPopup} />;
  return (
    <div className="box-border h-full overflow-auto bg-page px-7 py-6" data-page="capsule">
      <h1 className="m-0 mb-1 text-xl font-semibold">{t("capsule.title")}</h1>
      {props.bootstrapFailure ? (
        <p className="m-0 mb-5 text-muted" data-capsule-bootstrap-failure={props.bootstrapFailure.diagnosticId}>
          {t("capsule.bootstrapFailure", { id: props.bootstrapFailure.diagnosticId })}
        </p>
      ) : (
        <p className="m-0 mb-5 text-muted">{t("capsule.lead")}</p>
      )}
      <div className="grid max-w-[880px] grid-cols-[repeat(auto-fill,minmax(280px,1fr))] gap-4">
        {/* The capsule's bus is up before the page mounts; its runs do not open the translation window. */}
        <LiveTranslationCard bus={() => (hasCommandBus() ? attachLiveTranslation(commandBus()) : undefined)} skipShowTranslationWindow compact />
        <WindowStatus />
      </div>
    </div>
  );
}
