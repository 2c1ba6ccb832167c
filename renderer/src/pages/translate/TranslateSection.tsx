import { Loader2, X } from "lucide-react";
import { memo, useCallback } from "react";
import { useT } from "../../core/i18n/textCatalogue";
import { Button } from "../../ui/Button";
import { Card, PageHeading } from "../../ui/Card";
import { Field, inputClass } from "../../ui/Field";
import { mainTranslateSession, useTranslateSessionPart } from "./mainTranslateSession";
import {
  chooseService,
  LanguageSelect,
  pressTranslate,
  ServiceOptions,
  serviceChoiceText,
  SourceResult,
  useTranslatorServices,
} from "./translateParts";
import type { TranslatorService } from "./translateRunner";
import { isBusy } from "./translateSession";
import { ServicesSettings } from "../services/ServicesSettings";
import { useSubsectionInView } from "../../shared/useSubsectionInView";

// A run's stream events change only its results: the settings card and the
// language lists are left as they are.
const StableServicesSettings = memo(ServicesSettings);

// Text in, the chosen services' streamed translations out, each kept in the
// history. What the section holds lives in the session, so leaving it keeps
// the text, the choices and a running translation.
export default function TranslateSection() {
  const t = useT();
  const session = mainTranslateSession();
  const text = useTranslateSessionPart((state) => state.text);
  const source = useTranslateSessionPart((state) => state.source);
  const target = useTranslateSessionPart((state) => state.target);
  const serviceRef = useTranslateSessionPart((state) => state.serviceRef);
  const configureFirst = useTranslateSessionPart((state) => state.configureFirst);
  const serviceList = useTranslatorServices();
  const { services, ready, refresh: refreshServices } = serviceList;
  useSubsectionInView("translate");

  const translate = () => pressTranslate(session, serviceRef, services);
  const setSource = useCallback((code: string) => session.edit({ source: code }), [session]);
  const setTarget = useCallback((code: string) => session.edit({ target: code }), [session]);

  return (
    <>
      <PageHeading title={t("translate.title")} />
      <div className="grid grid-cols-[minmax(0,2fr)_minmax(240px,1fr)] items-start gap-4">
        <Card label={t("translate.panel")} className="flex min-w-0 flex-col gap-3">
          <div className="flex flex-wrap items-end gap-3">
            <LanguageSelect
              name="source"
              label={t("translate.from")}
              value={source}
              auto={t("translate.detect")}
              onChange={setSource}
            />
            <LanguageSelect name="target" label={t("translate.to")} value={target} onChange={setTarget} />
            {/* The services' names are the longest text here: a row of their own, never wider than the card. */}
            <Field label={t("translate.service")} className="min-w-40 basis-full">
              <select
                name="service"
                className={inputClass}
                value={serviceRef}
                title={serviceChoiceText(serviceList, serviceRef, t)}
                onChange={(event) => chooseService(session, event.target.value)}
                disabled={services.length === 0}
              >
                <ServiceOptions list={serviceList} />
              </select>
            </Field>
          </div>
          <textarea
            name="text"
            dir="auto"
            rows={6}
            className={`${inputClass} min-h-30 resize-y`}
            placeholder={t("translate.placeholder")}
            value={text}
            onChange={(event) => session.edit({ text: event.target.value })}
          />
          <div className="flex flex-wrap items-center gap-3">
            <Button data-action="translate" disabled={text.trim() === "" || !ready} onClick={translate}>
              {t("translate.action")}
            </Button>
            <RunningControls />
          </div>
          {configureFirst && (
            <div className="m-0 text-[13px] text-bad" role="alert">
              <p className="m-0" data-field="translation-error">
                {t("translate.configureFirst")}
              </p>
            </div>
          )}
          <TranslateResults services={services} />
        </Card>
        <StableServicesSettings onSaved={refreshServices} />
      </div>
    </>
  );
}

// The running translation's note and its cancel. A press renders these and
// the results, not the whole section.
function RunningControls() {
  const t = useT();
  const session = mainTranslateSession();
  const busy = useTranslateSessionPart(isBusy);
  if (!busy) return null;
  return (
    <>
      <span className="inline-flex items-center gap-1.5 text-[13px] text-muted" role="status">
        <Loader2 className="size-3.5 animate-spin" aria-hidden="true" />
        {t("translate.translating")}
      </span>
      <Button variant="secondary" data-action="cancel" onClick={() => session.cancel()}>
        <X className="size-3.5" aria-hidden="true" />
        {t("translate.cancel")}
      </Button>
    </>
  );
}

// Each chosen service's result, in the run's order.
function TranslateResults(props: { services: readonly TranslatorService[] }) {
  const session = mainTranslateSession();
  const views = useTranslateSessionPart((state) => state.views);
  const order = useTranslateSessionPart((state) => state.order);
  const several = order.length > 1;
  const nameOf = (refKey: string) => props.services.find((service) => service.refKey === refKey)?.name ?? refKey;
  const shownOrder = order.length > 0 ? order : [""];
  return (
    <div className={several ? "-mb-3 grid grid-cols-[repeat(auto-fill,minmax(220px,1fr))] gap-x-3" : "flex flex-col"}>
      {shownOrder.map((refKey) => (
        <SourceResult
          key={refKey || "idle"}
          name={several ? nameOf(refKey) : null}
          view={views[refKey] ?? { blocks: [], failure: null, status: "idle" }}
          onRetry={several ? () => session.retry(refKey) : undefined}
          aligned={several}
        />
      ))}
    </div>
  );
}
