import { Accordion } from "radix-ui";
import { ChevronDown } from "lucide-react";
import { useEffect, useState } from "react";
import { useT } from "../../core/i18n/textCatalogue";
import { builtinExtensionId } from "../../extensions/builtin/registry";
import type { ExtensionMetadata } from "../../extensions/runtime/types";
import { whenMainExtensionRuntime } from "../../shared/mainExtensionRuntime";
import { Card } from "../../ui/Card";
import { ServicePresets } from "./ServicePresets";
import { extensionMessages, useExtensionTextsRevision } from "./extensionMessages";
import { ServiceSettingsForm } from "./ServiceSettingsForm";
import { localText } from "./manifestFields";
import { DefaultSetOffer, offeredRefKeys } from "./DefaultSetOffer";
import { announceDefaultSetServicesChanged } from "../../shared/defaultSetServices";

export const llmTranslatorExtensionId = builtinExtensionId("ai-translator");

// The LLM translator first, then the other translators, then every other service.
function serviceOrder(metadata: ExtensionMetadata): number {
  if (metadata.id === llmTranslatorExtensionId) return 0;
  return metadata.capabilities.some((capability) => capability.kind === "translation") ? 1 : 2;
}

// Every built-in service, each with the form its manifest declares.
export function ServicesSettings(props: { onSaved: () => void }) {
  const t = useT();
  // The names follow the language, an installed package's with its tables.
  useExtensionTextsRevision();
  const [services, setServices] = useState<ExtensionMetadata[]>([]);
  const [open, setOpen] = useState<string[]>([llmTranslatorExtensionId]);
  // A translator just set up that the default services do not hold yet.
  const [offer, setOffer] = useState<{ extensionId: string; refKeys: string[] } | null>(null);
  useEffect(() => {
    let live = true;
    void whenMainExtensionRuntime().then((started) =>
      started?.bootstrap.finally(() => {
        if (!live) return;
        const all = started.runtime.listExtensionMetadata();
        setServices([...all].sort((a, b) => serviceOrder(a) - serviceOrder(b) || a.id.localeCompare(b.id)));
      }),
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <Card label={t("services.title")} title={t("services.title")} subsection="services">
      <p className="m-0 mb-3 text-[13px] text-muted">{t("services.lead")}</p>
      <Accordion.Root type="multiple" value={open} onValueChange={setOpen} className="flex flex-col">
        {services.map((metadata) => {
          const llm = metadata.id === llmTranslatorExtensionId;
          const name = llm ? t("services.llm.title") : localText(metadata.name, extensionMessages(metadata.id));
          return (
            <Accordion.Item key={metadata.id} value={metadata.id} className="border-b border-line last:border-b-0">
              <Accordion.Header className="m-0">
                <Accordion.Trigger
                  className="group flex w-full cursor-pointer items-center justify-between border-0 bg-transparent px-0 py-2 text-left font-[inherit] font-semibold text-ink"
                  data-service={metadata.id}
                >
                  {name}
                  <ChevronDown
                    className="size-4 shrink-0 transition-transform group-data-[state=open]:rotate-180"
                    aria-hidden="true"
                  />
                </Accordion.Trigger>
              </Accordion.Header>
              <Accordion.Content className="pb-3">
                <ServicePresets metadata={metadata} messages={extensionMessages(metadata.id)} />
                <ServiceSettingsForm
                  metadata={metadata}
                  instanceId={`${metadata.id}#default`}
                  name={name}
                  formLabel={llm ? t("services.llm.form") : `${name} ${t("services.settings")}`}
                  onSaved={() => {
                    props.onSaved();
                    announceDefaultSetServicesChanged();
                    const refKeys = offeredRefKeys(metadata, `${metadata.id}#default`);
                    setOffer(refKeys.length > 0 ? { extensionId: metadata.id, refKeys } : null);
                  }}
                />
                {offer?.extensionId === metadata.id && (
                  <DefaultSetOffer name={name} refKeys={offer.refKeys} onDone={() => setOffer(null)} />
                )}
              </Accordion.Content>
            </Accordion.Item>
          );
        })}
      </Accordion.Root>
    </Card>
  );
}
