import { History, Loader2, RotateCcw, X } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState } from "react";
import { useT } from "../../core/i18n/textCatalogue";
import type { TextKey } from "../../core/i18n/en";
import { whenMainExtensionRuntime } from "../../shared/mainExtensionRuntime";
import { Button } from "../../ui/Button";
import { Card, PageHeading } from "../../ui/Card";
import { Field, inputClass } from "../../ui/Field";
import { shownFailure } from "./failureText";
import { mainTranslationEngine, onTranslationStream, reuseHistorySetting } from "./mainTranslationEngine";
import { translatorServices, type TranslatorService } from "./translateRunner";
import { ServicesSettings } from "../services/ServicesSettings";
import { translateLanguages } from "../../translation/languageCodes";
import { applyStreamEvent, blockText, cancelViews, startViews, type TranslationView, type TranslationViews } from "../../translation/run/streamViews";

const allServices = "*";

// A run's stream events change only its results: the settings card and the
// language lists are left as they are.
const StableServicesSettings = memo(ServicesSettings);

const LanguageSelect = memo(function LanguageSelect(props: { name: string; label: string; value: string; auto?: string; onChange: (code: string) => void }) {
  const t = useT();
  return (
    <Field label={props.label}>
      <select name={props.name} className={inputClass} value={props.value} onChange={(event) => props.onChange(event.target.value)}>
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

function SourceResult(props: { name: string | null; view: TranslationView; onRetry?: () => void }) {
  const t = useT();
  const { view } = props;
  const output = view.blocks.map(blockText).filter((part) => part !== "").join("\n\n");
  const failure = view.failure ? shownFailure(view.failure) : null;
  return (
    <div className="flex flex-col gap-2" data-source-view={props.name ?? undefined}>
      {props.name && (
        <div className="flex items-center gap-2 text-[13px] font-semibold text-muted">
          {props.name}
          {view.fromHistory && (
            <span className="inline-flex items-center gap-1 font-normal" data-field="from-history">
              <History className="size-3.5" aria-hidden="true" />
              {t("translate.fromHistory")}
            </span>
          )}
          {props.onRetry && view.status !== "loading" && (
            <Button variant="quiet" className="ml-auto px-2 py-0.5" data-action="retry-source" onClick={props.onRetry}>
              <RotateCcw className="size-3.5" aria-hidden="true" />
              {t("translate.retry")}
            </Button>
          )}
        </div>
      )}
      {view.status === "incomplete" && (
        <p className="m-0 text-[13px] text-wait" role="status" data-field="translation-incomplete">
          {view.completeness === "possibly-incomplete" ? t("translate.possiblyIncomplete") : t("translate.incomplete")}
        </p>
      )}
      {view.status === "cancelled" && (
        <p className="m-0 text-[13px] text-muted" role="status" data-field="translation-cancelled">
          {output ? t("translate.cancelledPartial") : t("translate.cancelled")}
        </p>
      )}
      {failure && (
        <div className="m-0 text-[13px] text-bad" role="alert">
          <p className="m-0" data-field="translation-error">
            {failure.summary}
          </p>
          {failure.details && (
            <details className="mt-1 text-muted" data-field="translation-error-details">
              <summary className="cursor-pointer">{t("translate.details")}</summary>
              <pre className="mt-1 max-h-40 overflow-auto text-xs break-all whitespace-pre-wrap">{failure.details}</pre>
            </details>
          )}
        </div>
      )}
      <output className="block min-h-24 rounded-md border border-line bg-page p-2 whitespace-pre-wrap" aria-live="polite" data-field="translation" data-status={view.status}>
        {output}
      </output>
    </div>
  );
}

// Text in, the chosen services' streamed translations out, each kept in the history.
export default function TranslateSection() {
  const t = useT();
  const [text, setText] = useState("");
  const [source, setSource] = useState("auto");
  const [target, setTarget] = useState("zh");
  const [services, setServices] = useState<TranslatorService[]>([]);
  const [serviceRef, setServiceRef] = useState("");
  const [views, setViews] = useState<TranslationViews>({});
  const [order, setOrder] = useState<string[]>([]);
  const [ready, setReady] = useState(false);
  const current = useRef<string | null>(null);
  const [configureFirst, setConfigureFirst] = useState(false);

  const refreshServices = useCallback(() => {
    const list = translatorServices();
    setServices(list);
    setServiceRef((chosen) => (chosen === allServices && list.length > 1 ? chosen : list.some((service) => service.refKey === chosen) ? chosen : (list[0]?.refKey ?? "")));
  }, []);

  useEffect(() => {
    const stop = onTranslationStream((event) => {
      if (event.payload.correlationId !== current.current) return;
      setViews((shown) => applyStreamEvent(shown, event));
    });
    let live = true;
    void whenMainExtensionRuntime().then((started) =>
      started?.bootstrap.finally(() => {
        if (!live) return;
        setReady(true);
        refreshServices();
      }),
    );
    return () => {
      live = false;
      stop();
      if (current.current) mainTranslationEngine().cancel(current.current);
    };
  }, []);

  const run = (refKeys: string[], forceRefresh = false) => {
    const correlationId = crypto.randomUUID();
    current.current = correlationId;
    setViews((shown) => ({ ...shown, ...startViews(refKeys) }));
    void mainTranslationEngine()
      .translate({
        correlationId,
        text,
        sourceLang: source === "auto" ? null : source,
        targetLang: target,
        capabilityInstanceRefKeys: refKeys,
        trigger: "main-window",
        eventTargets: ["main"],
        reuseHistory: reuseHistorySetting(),
        forceRefresh,
      })
      .catch((error: unknown) => {
        if (current.current !== correlationId) return;
        setViews((shown) => {
          const next = { ...shown };
          for (const id of refKeys) next[id] = { blocks: [], status: "error", failure: { message: error instanceof Error ? error.message : String(error) } };
          return next;
        });
      });
  };

  const translate = () => {
    setConfigureFirst(false);
    if (!serviceRef) {
      if (current.current) mainTranslationEngine().cancel(current.current);
      current.current = null;
      setOrder([]);
      setViews({});
      setConfigureFirst(true);
      return;
    }
    const refKeys = serviceRef === allServices ? services.map((service) => service.refKey) : [serviceRef];
    setOrder(refKeys);
    setViews(startViews(refKeys));
    run(refKeys);
  };

  // The request's own cap still ends a provider that never answers; this is the way out before it.
  const cancel = () => {
    const id = current.current;
    if (!id) return;
    current.current = null;
    mainTranslationEngine().cancel(id);
    setViews((shown) => cancelViews(shown));
  };

  const busy = Object.values(views).some((view) => view.status === "loading");
  const several = order.length > 1;
  const nameOf = (refKey: string) => services.find((service) => service.refKey === refKey)?.name ?? refKey;
  const shownOrder = order.length > 0 ? order : [""];

  return (
    <>
      <PageHeading title={t("translate.title")} />
      <div className="grid grid-cols-[minmax(0,2fr)_minmax(240px,1fr)] items-start gap-4">
        <Card label={t("translate.panel")} className="flex flex-col gap-3">
          <div className="flex flex-wrap items-end gap-3">
            <LanguageSelect name="source" label={t("translate.from")} value={source} auto={t("translate.detect")} onChange={setSource} />
            <LanguageSelect name="target" label={t("translate.to")} value={target} onChange={setTarget} />
            <Field label={t("translate.service")} className="flex-1">
              <select name="service" className={inputClass} value={serviceRef} onChange={(event) => setServiceRef(event.target.value)} disabled={services.length === 0}>
                {services.length === 0 && <option value="">{ready ? t("translate.noService") : t("translate.starting")}</option>}
                {services.map((service) => (
                  <option key={service.refKey} value={service.refKey}>
                    {service.name}
                  </option>
                ))}
                {services.length > 1 && <option value={allServices}>{t("translate.services")}: {services.map((service) => service.name).join(", ")}</option>}
              </select>
            </Field>
          </div>
          <textarea name="text" rows={6} className={`${inputClass} min-h-30 resize-y`} placeholder={t("translate.placeholder")} value={text} onChange={(event) => setText(event.target.value)} />
          <div className="flex flex-wrap items-center gap-3">
            <Button data-action="translate" disabled={text.trim() === "" || !ready} onClick={translate}>
              {t("translate.action")}
            </Button>
            {busy && (
              <>
                <span className="inline-flex items-center gap-1.5 text-[13px] text-muted" role="status">
                  <Loader2 className="size-3.5 animate-spin" aria-hidden="true" />
                  {t("translate.translating")}
                </span>
                <Button variant="secondary" data-action="cancel" onClick={cancel}>
                  <X className="size-3.5" aria-hidden="true" />
                  {t("translate.cancel")}
                </Button>
              </>
            )}
          </div>
          {configureFirst && (
            <div className="m-0 text-[13px] text-bad" role="alert">
              <p className="m-0" data-field="translation-error">
                {t("translate.configureFirst")}
              </p>
            </div>
          )}
          <div className={several ? "grid grid-cols-[repeat(auto-fill,minmax(220px,1fr))] gap-3" : "flex flex-col"}>
            {shownOrder.map((refKey) => (
              <SourceResult
                key={refKey || "idle"}
                name={several ? nameOf(refKey) : null}
                view={views[refKey] ?? { blocks: [], failure: null, status: "idle" }}
                onRetry={several ? () => run([refKey], true) : undefined}
              />
            ))}
          </div>
        </Card>
        <StableServicesSettings onSaved={refreshServices} />
      </div>
    </>
  );
}
