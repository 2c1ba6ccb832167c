import { useT } from "../core/i18n/textCatalogue";
import type { TextKey } from "../core/i18n/en";
import { Badge } from "../ui/Badge";
import { Card, Facts } from "../ui/Card";
import { useReadinessState, useRendererIdentity, useWindowContext } from "./windowContext";

const tones: Record<string, "ok" | "wait" | "bad"> = { "surface-ready": "ok", "windows-foreground-failed": "bad" };

// The window's identity and readiness, as every page shows them.
export function WindowStatus() {
  const t = useT();
  const { route } = useWindowContext();
  const identity = useRendererIdentity();
  const readiness = useReadinessState();
  const rows = [
    { field: "window", label: t("window.window"), value: route.windowFlag },
    { field: "route", label: t("window.route"), value: route.path },
  ];
  if (typeof identity === "string") {
    rows.push({ field: "identity", label: t("window.identity"), value: identity });
  } else {
    rows.push({ field: "label", label: t("window.label"), value: identity.logicalLabel });
    rows.push({ field: "host", label: t("window.host"), value: identity.hostLabel });
    rows.push({ field: "generation", label: t("window.generation"), value: String(identity.navigationGeneration) });
  }
  rows.push({ field: "readiness", label: t("window.readiness"), value: readiness });
  const readinessKey = `readiness.${readiness}` as TextKey;
  return (
    <Card
      label={t("window.status")}
      title={t("window.card")}
      aside={
        <Badge tone={tones[readiness] ?? "wait"} state={readiness} title={readiness}>
          {t(readinessKey) === readinessKey ? readiness : t(readinessKey)}
        </Badge>
      }
    >
      <Facts rows={rows} testId="window-identity" />
    </Card>
  );
}
