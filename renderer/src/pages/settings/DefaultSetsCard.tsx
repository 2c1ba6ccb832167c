import { ArrowDown, ArrowUp, Plus, X } from "lucide-react";
import { useEffect, useState } from "react";
import type { TextKey } from "../../core/i18n/en";
import { useT } from "../../core/i18n/textCatalogue";
import { log } from "../../core/log";
import { settingsStore } from "../../core/stores";
import {
  defaultSetServices,
  defaultSetStore,
  onDefaultSetServicesChanged,
  storedDefaultSet,
  type DefaultSetService,
} from "../../shared/defaultSetServices";
import { useNavigation } from "../../shared/navigationStore";
import { movedMember, serviceNameOf } from "../../translation/defaultSetEdits";
import {
  defaultSetKeys,
  type DefaultSet,
  type DefaultSetCapability,
  type DefaultSetMember,
} from "../../translation/defaultSets";
import { Button } from "../../ui/Button";
import { Card } from "../../ui/Card";

function useDefaultSet(capability: DefaultSetCapability): DefaultSet {
  const key = defaultSetKeys[capability];
  const [stored, setStored] = useState(() => settingsStore.get(key));
  useEffect(() => settingsStore.subscribe(key, setStored), [key]);
  return storedDefaultSet(capability, stored);
}

function useServices(capability: DefaultSetCapability): DefaultSetService[] {
  const [services, setServices] = useState(() => defaultSetServices(capability));
  useEffect(() => {
    setServices(defaultSetServices(capability));
    return onDefaultSetServicesChanged(() => setServices(defaultSetServices(capability)));
  }, [capability]);
  return services;
}

const saved = (change: Promise<unknown>, setFailed: (failed: boolean) => void) => {
  setFailed(false);
  void change.catch((error: unknown) => {
    log.degraded("[settings] default set not saved", error);
    setFailed(true);
  });
};

// One of a member's small buttons, named for what it does to that member.
function MemberButton(props: {
  action: string;
  label: string;
  disabled?: boolean;
  onClick: () => void;
  children: React.ReactNode;
}) {
  return (
    <button
      type="button"
      className="inline-flex size-7 cursor-pointer items-center justify-center rounded-md border-0 bg-transparent text-muted hover:bg-black/5 hover:text-ink disabled:cursor-default disabled:opacity-40"
      data-action={props.action}
      disabled={props.disabled}
      aria-label={props.label}
      title={props.label}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

// Which services a set holds, in their order, each switched on or off, and
// the services that could join it.
function MemberList(props: {
  capability: "translation" | "ocr";
  set: DefaultSet;
  services: DefaultSetService[];
  setFailed: (failed: boolean) => void;
}) {
  const t = useT();
  const { capability, set, services } = props;
  const name = (refKey: string) => {
    const service = services.find((entry) => entry.refKey === refKey);
    if (service?.builtin) return t(service.name as TextKey);
    return service?.name ?? serviceNameOf(refKey);
  };
  const replace = (members: DefaultSetMember[]) =>
    saved(defaultSetStore.replaceMembers(capability, members), props.setFailed);
  const others = services.filter(
    (service) => !set.members.some((member) => member.capabilityInstanceRefKey === service.refKey),
  );
  return (
    <>
      {set.members.length === 0 ? (
        <p
          className={`m-0 text-[13px] ${capability === "ocr" ? "text-muted" : "text-wait"}`}
          data-field="default-set-empty"
        >
          {t(capability === "ocr" ? "settings.defaultSets.ocrEmpty" : "settings.defaultSets.empty")}
        </p>
      ) : (
        <ol className="m-0 flex list-none flex-col gap-1 p-0">
          {set.members.map((member, index) => {
            const refKey = member.capabilityInstanceRefKey;
            const label = name(refKey);
            const known = services.some((service) => service.refKey === refKey);
            return (
              <li
                key={refKey}
                className="flex items-center gap-2 rounded-md border border-line bg-page px-2 py-1 text-[13px]"
                data-default-member={label}
                data-enabled={member.enabled}
              >
                <input
                  type="checkbox"
                  className="size-4 shrink-0 cursor-pointer accent-accent"
                  checked={member.enabled}
                  aria-label={t("settings.defaultSets.use", { name: label })}
                  onChange={(event) =>
                    replace(
                      set.members.map((entry) =>
                        entry.capabilityInstanceRefKey === refKey ? { ...entry, enabled: event.target.checked } : entry,
                      ),
                    )
                  }
                />
                <span className={`min-w-0 flex-1 truncate ${member.enabled ? "" : "text-muted"}`}>
                  {label}
                  {!known && (
                    <span className="ml-1.5 text-xs text-wait" data-field="member-unavailable">
                      {t("settings.defaultSets.unavailable")}
                    </span>
                  )}
                </span>
                <MemberButton
                  action="move-up"
                  label={t("settings.defaultSets.up", { name: label })}
                  disabled={index === 0}
                  onClick={() => replace(movedMember(set.members, refKey, -1))}
                >
                  <ArrowUp className="size-3.5" aria-hidden="true" />
                </MemberButton>
                <MemberButton
                  action="move-down"
                  label={t("settings.defaultSets.down", { name: label })}
                  disabled={index === set.members.length - 1}
                  onClick={() => replace(movedMember(set.members, refKey, 1))}
                >
                  <ArrowDown className="size-3.5" aria-hidden="true" />
                </MemberButton>
                <MemberButton
                  action="remove-member"
                  label={t("settings.defaultSets.remove", { name: label })}
                  onClick={() => saved(defaultSetStore.removeMembers(capability, [refKey]), props.setFailed)}
                >
                  <X className="size-3.5" aria-hidden="true" />
                </MemberButton>
              </li>
            );
          })}
        </ol>
      )}
      {others.length > 0 && (
        <div className="flex flex-wrap items-center gap-1.5">
          <span className="text-xs text-muted">{t("settings.defaultSets.others")}</span>
          {others.map((service) => {
            const label = name(service.refKey);
            return (
              <Button
                key={service.refKey}
                variant="quiet"
                className="border-line px-2 py-0.5 text-[13px]"
                data-action="add-member"
                data-service={label}
                aria-label={t("settings.defaultSets.add", { name: label })}
                onClick={() =>
                  saved(
                    defaultSetStore.appendMembers(capability, [
                      { capabilityInstanceRefKey: service.refKey, enabled: true },
                    ]),
                    props.setFailed,
                  )
                }
              >
                <Plus className="size-3.5" aria-hidden="true" />
                {label}
              </Button>
            );
          })}
        </div>
      )}
    </>
  );
}

function Choice(props: { name: string; value: string; checked: boolean; label: string; onChoose: () => void }) {
  return (
    <label className="flex cursor-pointer items-center gap-2 text-[13px]">
      <input
        type="radio"
        className="size-4 cursor-pointer accent-accent"
        name={props.name}
        value={props.value}
        checked={props.checked}
        onChange={props.onChoose}
      />
      {props.label}
    </label>
  );
}

function Section(props: { titleKey: TextKey; capability: DefaultSetCapability; children: React.ReactNode }) {
  const t = useT();
  return (
    <fieldset className="m-0 flex min-w-0 flex-col gap-2 border-0 p-0" data-default-set={props.capability}>
      <legend className="mb-1 p-0 text-[13px] font-semibold">{t(props.titleKey)}</legend>
      {props.children}
    </fieldset>
  );
}

function TranslationSet(props: { setFailed: (failed: boolean) => void }) {
  const t = useT();
  const set = useDefaultSet("translation");
  const services = useServices("translation");
  const strategy = (value: "parallel" | "fallback") =>
    saved(defaultSetStore.upsert({ ...set, strategy: value }), props.setFailed);
  return (
    <Section titleKey="settings.defaultSets.translation" capability="translation">
      <MemberList capability="translation" set={set} services={services} setFailed={props.setFailed} />
      <div className="flex flex-col gap-1" role="radiogroup" aria-label={t("settings.defaultSets.strategy")}>
        <span className="text-xs text-muted">{t("settings.defaultSets.strategy")}</span>
        <Choice
          name="translationStrategy"
          value="fallback"
          checked={set.strategy === "fallback"}
          label={t("settings.defaultSets.strategy.fallback")}
          onChoose={() => strategy("fallback")}
        />
        <Choice
          name="translationStrategy"
          value="parallel"
          checked={set.strategy === "parallel"}
          label={t("settings.defaultSets.strategy.parallel")}
          onChoose={() => strategy("parallel")}
        />
      </div>
    </Section>
  );
}

function OcrSet(props: { setFailed: (failed: boolean) => void }) {
  const t = useT();
  const set = useDefaultSet("ocr");
  const services = useServices("ocr");
  return (
    <Section titleKey="settings.defaultSets.ocr" capability="ocr">
      <p className="m-0 text-xs text-muted">{t("settings.defaultSets.ocrPrimary")}</p>
      <MemberList capability="ocr" set={set} services={services} setFailed={props.setFailed} />
    </Section>
  );
}

// One detector at a time: choosing one puts it first and sets how detection runs.
function DetectionSet(props: { setFailed: (failed: boolean) => void }) {
  const t = useT();
  const set = useDefaultSet("language-detection");
  const services = useServices("language-detection");
  const chosen = set.members.find((member) => member.enabled)?.capabilityInstanceRefKey;
  return (
    <Section titleKey="settings.defaultSets.detection" capability="language-detection">
      <div className="flex flex-col gap-1" role="radiogroup" aria-label={t("settings.defaultSets.detection")}>
        {services.map((service) => (
          <Choice
            key={service.refKey}
            name="detectionEngine"
            value={service.refKey}
            checked={chosen === service.refKey}
            label={service.builtin ? t(service.name as TextKey) : service.name}
            onChoose={() =>
              saved(
                defaultSetStore.chooseDetectionEngine(
                  service.refKey.replace(/^host:language-detection:/, ""),
                  services.map((entry) => ({
                    capabilityInstanceRefKey: entry.refKey,
                    capability: "language-detection",
                    input: "text",
                    status: "ready",
                    ref: entry.builtin
                      ? { source: "host", providerId: entry.refKey }
                      : { source: "service-capability" },
                  })),
                ),
                props.setFailed,
              )
            }
          />
        ))}
      </div>
    </Section>
  );
}

// The default sets: where a text, a picture and a language go when nothing
// else is chosen, on every road that starts without a choice of its own.
export function DefaultSetsCard() {
  const t = useT();
  const [failed, setFailed] = useState(false);
  return (
    <Card label={t("settings.defaultSets")} title={t("settings.defaultSets")} subsection="default-services">
      <div className="flex flex-col gap-4">
        <p className="m-0 text-[13px] text-muted">{t("settings.defaultSets.lead")}</p>
        <TranslationSet setFailed={setFailed} />
        <OcrSet setFailed={setFailed} />
        <DetectionSet setFailed={setFailed} />
        <button
          type="button"
          className="cursor-pointer self-start border-0 bg-transparent p-0 font-[inherit] text-[13px] text-accent hover:underline"
          data-action="set-up-services"
          onClick={() => useNavigation.getState().open("translate", "services")}
        >
          {t("settings.defaultSets.setUp")}
        </button>
        {failed && (
          <p className="m-0 text-[13px] text-bad" role="alert" data-field="default-set-failure">
            {t("settings.defaultSets.saveFailed")}
          </p>
        )}
      </div>
    </Card>
  );
}
