import { useEffect, useState } from "react";
import { useT } from "../../core/i18n/textCatalogue";
import { isSiteIconUrl, siteIcons } from "../../core/siteIcons";
import type { ExtensionMetadata } from "../../extensions/runtime/types";
import { localText } from "./manifestFields";

interface Preset {
  id: string;
  label: string;
  icon: string;
}

// The presets a service's capabilities offer, with the site icons they name.
export function presetsOf(metadata: ExtensionMetadata, messages: Readonly<Record<string, string>>): Preset[] {
  const presets: Preset[] = [];
  for (const capability of metadata.capabilities) {
    for (const template of capability.templates ?? []) {
      const record = (template ?? {}) as Record<string, unknown>;
      if (typeof record.id !== "string" || !isSiteIconUrl(record.icon)) continue;
      presets.push({ id: record.id, label: localText(record.label, messages) || record.id, icon: record.icon });
    }
  }
  return presets;
}

function SiteIcon(props: { url: string }) {
  const [picture, setPicture] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void siteIcons()
      .acquire(props.url)
      .then((shown) => live && setPicture(shown));
    return () => {
      live = false;
    };
  }, [props.url]);
  return (
    <span className="flex size-4 shrink-0 items-center justify-center" data-site-icon={picture ? "shown" : "none"}>
      {picture && <img src={picture} alt="" className="size-4 object-contain" />}
    </span>
  );
}

// The service's presets, each with its site's icon.
export function ServicePresets(props: { metadata: ExtensionMetadata; messages: Readonly<Record<string, string>> }) {
  const t = useT();
  const presets = presetsOf(props.metadata, props.messages);
  if (presets.length === 0) return null;
  return (
    <div className="mb-3" data-field="service-presets">
      <p className="m-0 mb-1.5 text-[13px] font-semibold text-muted">{t("services.presets")}</p>
      <ul className="m-0 flex list-none flex-wrap gap-x-4 gap-y-1.5 p-0">
        {presets.map((preset) => (
          <li key={preset.id} className="flex items-center gap-1.5 text-[13px]" data-preset={preset.id}>
            <SiteIcon url={preset.icon} />
            {preset.label}
          </li>
        ))}
      </ul>
    </div>
  );
}
