import { History, RotateCcw } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState } from "react";
import { useT } from "../../core/i18n/textCatalogue";
import type { TextKey } from "../../core/i18n/en";
import { localGet, localSet, settingsStore } from "../../core/stores";
import { log } from "../../core/log";
import { useDeveloperMode } from "../../core/settingsSchema";
import { whenMainExtensionRuntime } from "../../shared/mainExtensionRuntime";
import { defaultSetKeys } from "../../translation/defaultSets";
import { translateLanguages } from "../../translation/languageCodes";
import { blockText, type TranslationView } from "../../translation/run/streamViews";
import { Button } from "../../ui/Button";
import { Field, inputClass } from "../../ui/Field";
import { useExtensionTextsRevision } from "../services/extensionMessages";
import { shownFailure } from "./failureText";
import { mainTranslateSession } from "./mainTranslateSession";
import { allServices, defaultServices, type TranslateSession } from "./translateSession";
import { defaultSetRouting, translatorServices, type TranslatorService } from "./translateRunner";

// The pieces the Translate section and the home page share.

export interface TranslatorServices {
  services: TranslatorService[];
  // The services the translation default set sends a text to, in its order.
  defaultSet: TranslatorService[];
  ready: boolean;
  refresh: () => void;
}

// The enabled translation services once the extension runtime is up. The
// default set is the first choice; a chosen service that went away gives
// way to it, else to the first service left.
export function useTranslatorServices(): TranslatorServices {
  const session = mainTranslateSession();
  const [services, setServices] = useState<TranslatorService[]>(() => translatorServices());
  const [defaultSet, setDefaultSet] = useState<TranslatorService[]>([]);
  const [ready, setReady] = useState(false);
  const refresh = useCallback(() => {
    const list = translatorServices();
    const routed = defaultSetRouting().refKeys.flatMap((refKey) => list.filter((service) => service.refKey === refKey));
    setServices(list);
    setDefaultSet(routed);
    // Before the person chose anything here, the choice of their last visit.
    const chosen = session.get().serviceRef || rememberedService();
    const kept =
      (chosen === allServices && list.length > 1) ||
      (chosen === defaultServices && routed.length > 0) ||
      list.some((service) => service.refKey === chosen);
    session.edit({ serviceRef: kept ? chosen : routed.length > 0 ? defaultServices : (list[0]?.refKey ?? "") });
  }, [session]);
  useEffect(() => {
    let live = true;
    let stopFollowing: (() => void) | undefined;
    void whenMainExtensionRuntime().then((started) =>
      started?.bootstrap.finally(() => {
        if (!live) return;
        setReady(true);
        refresh();
        // The set's own changes show in the list at once.
        stopFollowing = settingsStore.subscribe(defaultSetKeys.translation, () => refresh());
      }),
    );
    return () => {
      live = false;
      stopFollowing?.();
    };
  }, [refresh]);
  // The services' names are the interface language's: the built-ins' at a
  // switch, an installed extension's once its package's tables are read again.
  const texts = useExtensionTextsRevision();
  const named = useRef(texts);
  useEffect(() => {
    if (named.current === texts) return;
    named.current = texts;
    if (ready) refresh();
  }, [texts, ready, refresh]);
  return { services, defaultSet, ready, refresh };
}

const rememberedServiceKey = "local.translate.serviceRef";

function rememberedService(): string {
  try {
    const stored = localGet<unknown>(rememberedServiceKey);
    return typeof stored === "string" ? stored : "";
  } catch (error) {
    log.degraded("[translate] the kept service could not be read", error);
    return "";
  }
}

// The person's choice of service, kept for the next start.
export function chooseService(session: TranslateSession, serviceRef: string): void {
  session.edit({ serviceRef });
  void localSet(rememberedServiceKey, serviceRef).catch((error: unknown) =>
    log.degraded("[translate] the chosen service was not kept", error),
  );
}

// The refs a press runs: the chosen one, or all of them.
export function chosenServices(serviceRef: string, services: readonly TranslatorService[]): string[] {
  if (!serviceRef) return [];
  return serviceRef === allServices ? services.map((service) => service.refKey) : [serviceRef];
}

// A press: the default set is routed as it stands at this moment.
export function pressTranslate(
  session: TranslateSession,
  serviceRef: string,
  services: readonly TranslatorService[],
): void {
  if (serviceRef === defaultServices) session.translateWithDefaultSet(defaultSetRouting());
  else session.translate(chosenServices(serviceRef, services));
}

const serviceNames = (list: readonly TranslatorService[]) => list.map((service) => service.name).join(", ");

// What the services' select shows for a choice; the select's tooltip too, as
// a choice naming every service is cut at the select's width.
export function serviceChoiceText(list: TranslatorServices, value: string, t: ReturnType<typeof useT>): string {
  if (value === defaultServices) return `${t("translate.defaultServices")}: ${serviceNames(list.defaultSet)}`;
  if (value === allServices) return `${t("translate.services")}: ${serviceNames(list.services)}`;
  return list.services.find((service) => service.refKey === value)?.name ?? "";
}

// The choices of the service list: the default set, each service, all of them.
export function ServiceOptions(props: { list: TranslatorServices }) {
  const t = useT();
  const { services, defaultSet, ready } = props.list;
  const text = (value: string) => serviceChoiceText(props.list, value, t);
  return (
    <>
      {services.length === 0 && <option value="">{ready ? t("translate.noService") : t("translate.starting")}</option>}
      {defaultSet.length > 0 && <option value={defaultServices}>{text(defaultServices)}</option>}
      {services.map((service) => (
        <option key={service.refKey} value={service.refKey}>
          {service.name}
        </option>
      ))}
      {services.length > 1 && <option value={allServices}>{text(allServices)}</option>}
    </>
  );
}

export const LanguageSelect = memo(function LanguageSelect(props: {
  name: string;
  label: string;
  value: string;
  auto?: string;
  onChange: (code: string) => void;
}) {
  const t = useT();
  return (
    <Field label={props.label}>
      <select
        name={props.name}
        className={inputClass}
        value={props.value}
        onChange={(event) => props.onChange(event.target.value)}
      >
        {props.auto !== undefined && <option value="auto">{props.auto}</option>}
        {translateLanguages.map((code) => (
          <option key={code} value={code}>
            {t(`lang.${code}` as TextKey)}
          </option>
        ))}
      </select>
    </Field>
  );
});

// Beside other services' results (`aligned`), the header, the notices and the
// box each take one row of the columns' shared grid, so a name that wraps
// does not push its column's notices and box below the others'.
export function SourceResult(props: {
  name: string | null;
  view: TranslationView;
  onRetry?: () => void;
  aligned?: boolean;
}) {
  const t = useT();
  const { view } = props;
  const output = view.blocks
    .map(blockText)
    .filter((part) => part !== "")
    .join("\n\n");
  const developerMode = useDeveloperMode();
  const failure = view.failure ? shownFailure(view.failure, developerMode) : null;
  const notices = [
    view.status === "incomplete" && (
      <p key="incomplete" className="m-0 text-[13px] text-wait" role="status" data-field="translation-incomplete">
        {view.completeness === "possibly-incomplete" ? t("translate.possiblyIncomplete") : t("translate.incomplete")}
      </p>
    ),
    view.status === "cancelled" && (
      <p key="cancelled" className="m-0 text-[13px] text-muted" role="status" data-field="translation-cancelled">
        {output ? t("translate.cancelledPartial") : t("translate.cancelled")}
      </p>
    ),
    failure && (
      <div key="failure" className="m-0 text-[13px] text-bad" role="alert">
        <p className="m-0" data-field="translation-error">
          {failure.summary}
        </p>
        {failure.next && (
          <p className="m-0 mt-0.5 text-ink" data-field="translation-error-next">
            {failure.next}
          </p>
        )}
        {failure.details && (
          <details className="mt-1 text-muted" data-field="translation-error-details">
            <summary className="cursor-pointer">{t("translate.details")}</summary>
            <pre className="mt-1 max-h-40 overflow-auto text-xs break-all whitespace-pre-wrap">{failure.details}</pre>
          </details>
        )}
      </div>
    ),
  ].filter((notice) => notice !== false && notice !== null);
  return (
    <div
      className={props.aligned ? "row-span-3 grid grid-rows-subgrid" : "flex flex-col gap-2"}
      data-source-view={props.name ?? undefined}
    >
      {props.name && (
        <div className={`flex items-center gap-2 text-[13px] font-semibold text-muted ${props.aligned ? "pb-2" : ""}`}>
          {props.name}
          {view.fromHistory && (
            <span className="inline-flex items-center gap-1 font-normal" data-field="from-history">
              <History className="size-3.5" aria-hidden="true" />
              {t("translate.fromHistory")}
            </span>
          )}
          {props.onRetry && view.status !== "loading" && (
            <Button
              variant="quiet"
              className="ml-auto shrink-0 px-2 py-0.5"
              data-action="retry-source"
              onClick={props.onRetry}
            >
              <RotateCcw className="size-3.5" aria-hidden="true" />
              {t("translate.retry")}
            </Button>
          )}
        </div>
      )}
      {props.aligned ? (
        <div className={`flex flex-col gap-2 ${notices.length > 0 ? "pb-2" : ""}`}>{notices}</div>
      ) : (
        notices
      )}
      {/* A failure with nothing translated is its message alone: an empty box
          under it reads as a translation still to come. */}
      {view.status !== "error" || output !== "" ? (
        <output
          className={`block min-h-24 ${props.aligned ? "mb-3" : ""} rounded-md border border-line bg-page p-2 whitespace-pre-wrap`}
          aria-live="polite"
          data-field="translation"
          data-status={view.status}
        >
          {output}
        </output>
      ) : (
        props.aligned && <div className="mb-3" />
      )}
    </div>
  );
}
