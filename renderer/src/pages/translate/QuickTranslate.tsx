import { Loader2, X } from "lucide-react";
import { useT } from "../../core/i18n/textCatalogue";
import { Button } from "../../ui/Button";
import { Card } from "../../ui/Card";
import { Field, inputClass } from "../../ui/Field";
import { mainTranslateSession, useTranslateSession } from "./mainTranslateSession";
import {
  chooseService,
  LanguageSelect,
  pressTranslate,
  ServiceOptions,
  serviceChoiceText,
  SourceResult,
  useTranslatorServices,
} from "./translateParts";

// The home page's translation: the Translate section's own session, so the
// text and its translation are the same in both places.
export function QuickTranslate(props: { onConfigure: () => void }) {
  const t = useT();
  const session = mainTranslateSession();
  const { text, target, serviceRef, views, order, configureFirst } = useTranslateSession();
  const serviceList = useTranslatorServices();
  const { services, ready } = serviceList;
  const busy = Object.values(views).some((view) => view.status === "loading");
  const several = order.length > 1;
  const nameOf = (refKey: string) => services.find((service) => service.refKey === refKey)?.name ?? refKey;
  const translate = (event: React.FormEvent) => {
    event.preventDefault();
    if (text.trim() === "" || !ready) return;
    pressTranslate(session, serviceRef, services);
  };
  return (
    <Card label={t("home.translate")} as="form" onSubmit={translate} className="flex min-w-0 flex-col gap-3">
      <textarea
        name="text"
        dir="auto"
        rows={4}
        className={`${inputClass} min-h-24 resize-y`}
        placeholder={t("translate.placeholder")}
        value={text}
        onChange={(event) => session.edit({ text: event.target.value })}
        onKeyDown={(event) => {
          if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) translate(event);
        }}
      />
      {/* The service's name is the longest text here: it has the card's whole width, above
          the target as the keyboard meets them. */}
      <div className="flex flex-wrap items-end gap-3">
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
        <LanguageSelect
          name="target"
          label={t("translate.to")}
          value={target}
          onChange={(code) => session.edit({ target: code })}
        />
        <Button type="submit" data-action="translate" disabled={text.trim() === "" || !ready}>
          {t("translate.action")}
        </Button>
        {busy && (
          <Button type="button" variant="secondary" data-action="cancel" onClick={() => session.cancel()}>
            <Loader2 className="size-3.5 animate-spin" aria-hidden="true" />
            <X className="size-3.5" aria-hidden="true" />
            {t("translate.cancel")}
          </Button>
        )}
      </div>
      {configureFirst && (
        <div className="m-0 flex flex-wrap items-center gap-2 text-[13px] text-bad" role="alert">
          <span data-field="translation-error">{t("translate.configureFirst")}</span>
          <Button
            type="button"
            variant="quiet"
            className="px-2 py-0.5"
            data-action="configure-services"
            onClick={props.onConfigure}
          >
            {t("home.configure")}
          </Button>
        </div>
      )}
      {order.length > 0 && (
        <div
          className={several ? "-mb-3 grid grid-cols-[repeat(auto-fill,minmax(220px,1fr))] gap-x-3" : "flex flex-col"}
        >
          {order.map((refKey) => (
            <SourceResult
              key={refKey}
              name={several ? nameOf(refKey) : null}
              view={views[refKey] ?? { blocks: [], failure: null, status: "idle" }}
              onRetry={several ? () => session.retry(refKey) : undefined}
              aligned={several}
            />
          ))}
        </div>
      )}
    </Card>
  );
}
