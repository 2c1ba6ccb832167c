import { useState } from "react";
import { useT } from "../../core/i18n/textCatalogue";
import { log } from "../../core/log";
import { listCapabilityInstances } from "../../extensions/instances/instanceRecords";
import type { ExtensionMetadata } from "../../extensions/runtime/types";
import { defaultSetStore, missingFromDefaultSet } from "../../shared/defaultSetServices";
import { Button } from "../../ui/Button";

// The translation capabilities of a service just saved that the translation
// default set does not hold yet.
export function offeredRefKeys(metadata: ExtensionMetadata, instanceId: string): string[] {
  const translators = listCapabilityInstances(instanceId).filter(
    (record) =>
      record.enabled &&
      metadata.capabilities.some(
        (capability) => capability.id === record.capabilityId && capability.kind === "translation",
      ),
  );
  return missingFromDefaultSet(
    "translation",
    translators.map((record) => record.refKey),
  );
}

// After a translator is set up: use it alone, beside the others, or not now.
export function DefaultSetOffer(props: { name: string; refKeys: string[]; onDone: () => void }) {
  const t = useT();
  const [failed, setFailed] = useState(false);
  const members = props.refKeys.map((refKey) => ({ capabilityInstanceRefKey: refKey, enabled: true }));
  const choose = (change: Promise<unknown>) =>
    void change.then(props.onDone).catch((error: unknown) => {
      log.degraded("[services] default set not saved", error);
      setFailed(true);
    });
  return (
    <section
      className="mt-3 flex flex-col gap-2 rounded-md border border-accent/40 bg-accent/5 p-3 text-[13px]"
      aria-label={t("services.offer.question", { name: props.name })}
      data-field="default-set-offer"
    >
      <p className="m-0">{t("services.offer.question", { name: props.name })}</p>
      <div className="flex flex-wrap gap-2">
        <Button
          data-action="use-only"
          onClick={() =>
            choose(
              defaultSetStore.replaceMembers(
                "translation",
                members.map((member) => ({ ...member, displayMode: "expanded" as const })),
              ),
            )
          }
        >
          {t("services.offer.only", { name: props.name })}
        </Button>
        <Button
          variant="secondary"
          data-action="add-to-defaults"
          onClick={() => choose(defaultSetStore.appendMembers("translation", members))}
        >
          {t("services.offer.add")}
        </Button>
        <Button variant="quiet" data-action="not-now" onClick={props.onDone}>
          {t("services.offer.dismiss")}
        </Button>
      </div>
      {failed && (
        <p className="m-0 text-bad" role="alert">
          {t("settings.defaultSets.saveFailed")}
        </p>
      )}
    </section>
  );
}
