// The word or the sentence of a lookup under the pointer: the person picks
// the other one and the main window outlines and hands over that text.
import { useState } from "react";
import type { CommandBus } from "../../core/bus/commandBus";
import { useT } from "../../core/i18n/textCatalogue";
import { log } from "../../core/log";
import { Button } from "../../ui/Button";
import type { CursorLookupScopes } from "./translationPanelState";

export const switchScopeCommand = "workflow.switchCursorLookupScope";

export function CursorScopeSwitch({ bus, lookup }: { bus: CommandBus | undefined; lookup: CursorLookupScopes }) {
  const t = useT();
  const [refused, setRefused] = useState(false);
  const [busy, setBusy] = useState(false);
  const pick = async (scope: "word" | "sentence") => {
    if (!bus || scope === lookup.scope) return;
    setRefused(false);
    setBusy(true);
    try {
      const answer = await bus.execute<{ switched?: boolean }>(switchScopeCommand, {
        cursorLookupInteractionToken: lookup.token,
        scope,
      });
      if (answer?.switched !== true) setRefused(true);
    } catch (error) {
      log.degraded("[translation-panel] the lookup's scope was not switched", error);
      setRefused(true);
    } finally {
      setBusy(false);
    }
  };
  return (
    <fieldset className="m-0 flex items-center gap-2 border-0 p-0" aria-label={t("panel.scope.label")}>
      {(["word", "sentence"] as const).map((scope) => (
        <Button
          key={scope}
          variant={scope === lookup.scope ? "primary" : "secondary"}
          aria-pressed={scope === lookup.scope}
          data-action="cursor-scope"
          data-scope={scope}
          disabled={!bus || busy || !lookup.scopes.includes(scope)}
          onClick={() => void pick(scope)}
        >
          {t(scope === "word" ? "panel.scope.word" : "panel.scope.sentence")}
        </Button>
      ))}
      {refused && (
        <span className="text-[13px] text-bad" role="alert" data-field="cursor-scope-refused">
          {t("panel.scope.unavailable")}
        </span>
      )}
    </fieldset>
  );
}
