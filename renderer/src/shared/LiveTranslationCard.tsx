import { readSetting } from "../core/settingsSchema";
import { Check, Copy, ListOrdered, Loader2, RotateCw, X } from "lucide-react";
import { useEffect, useLayoutEffect, useState } from "react";
import { invoke } from "../core/bridge";
import type { CommandBus } from "../core/bus/commandBus";
import type { TextKey } from "../core/i18n/en";
import { useT } from "../core/i18n/textCatalogue";
import { log } from "../core/log";
import { translateLanguages } from "../translation/languageCodes";
import { blockText } from "../translation/run/streamViews";
import { Button } from "../ui/Button";
import { FailureLine } from "./FailureLine";
import { ServiceFailureText } from "./ServiceFailureText";
import { Card } from "../ui/Card";
import { Field, inputClass } from "../ui/Field";
import {
  cancelLiveTranslation,
  closeLivePresentation,
  retryLiveSource,
  startLiveTranslation,
  useLiveTranslation,
} from "./liveTranslation";

// Text handed in from elsewhere (a selection), run as soon as the bus is there.
export interface TranslationSeed {
  readonly key: string;
  readonly text: string;
  readonly targetLang?: string | null;
  readonly sourceLang?: string | null;
  readonly lookup?: { readonly words: readonly string[]; readonly context?: string } | null;
  readonly forceRefresh?: boolean;
  // false: the text is shown with a run that is already there (taken over).
  readonly run?: boolean;
  // The window the run shows in, when it checks that window: read as the run starts.
  readonly presentation?: () => Promise<Record<string, unknown>>;
}

// What a window that keeps its own sessions is told of the card's runs.
export interface LiveCardHooks {
  // The person asked for a run of this text; the window decides what it is.
  submit(text: string, targetLang: string): void;
  started?(correlationId: string): void;
  ended?(outcome: "completed" | "cancelled" | "failed"): void;
  closed?(): void;
  emptied?(): void;
}

// One service's finished text onto the user's clipboard, through the
// program's own clipboard write.
function CopyTranslation(props: { text: string; service: string }) {
  const t = useT();
  const [copied, setCopied] = useState(false);
  // biome-ignore lint/correctness/useExhaustiveDependencies: new text is no longer the copied one
  useEffect(() => setCopied(false), [props.text]);
  const copy = async () => {
    try {
      await invoke("writeClipboard", { text: props.text });
      setCopied(true);
    } catch (error) {
      log.degraded("[translation-panel] copy failed", error);
    }
  };
  return (
    <Button
      variant="quiet"
      data-action="copy-translation"
      data-copied={copied || undefined}
      aria-label={`${t("translate.copy")} ${props.service}`}
      onClick={() => void copy()}
    >
      {copied ? <Check className="size-3.5" aria-hidden="true" /> : <Copy className="size-3.5" aria-hidden="true" />}
      {copied ? t("translate.copied") : t("translate.copy")}
    </Button>
  );
}

// The text being edited onto the user's clipboard.
function CopySource(props: { text: string }) {
  const t = useT();
  const [copied, setCopied] = useState(false);
  // biome-ignore lint/correctness/useExhaustiveDependencies: edited text is no longer the copied one
  useEffect(() => setCopied(false), [props.text]);
  const copy = async () => {
    try {
      await invoke("writeClipboard", { text: props.text });
      setCopied(true);
    } catch (error) {
      log.degraded("[translation-panel] copy failed", error);
    }
  };
  return (
    <Button
      variant="quiet"
      data-action="copy-source"
      data-copied={copied || undefined}
      disabled={props.text.trim() === ""}
      onClick={() => void copy()}
    >
      {copied ? <Check className="size-4" aria-hidden="true" /> : <Copy className="size-4" aria-hidden="true" />}
      {copied ? t("ocr.copiedText") : t("ocr.copyText")}
    </Button>
  );
}

// Text in, the main window's translation of it streamed back, one block per service.
export function LiveTranslationCard(props: {
  bus: () => CommandBus | undefined;
  skipShowTranslationWindow?: boolean;
  compact?: boolean;
  seed?: TranslationSeed;
  // The windows that hear its runs besides its own; absent: the main window decides.
  eventTargets?: readonly string[];
  // A button that copies the text itself.
  copySource?: boolean;
  // Told each change of the text field, typed or seeded.
  onTextChange?: (text: string) => void;
  hooks?: LiveCardHooks;
}) {
  const t = useT();
  const live = useLiveTranslation();
  const [text, setText] = useState("");
  const [target, setTarget] = useState(() => readSetting("translation.defaultTargetLang"));
  const bus = props.bus();
  const seed = props.seed;
  // A run that switched its target shows the language it translates into.
  const switched = live.smartSwitchTarget;
  useEffect(() => {
    if (switched) setTarget(switched);
  }, [switched]);
  // Before the page paints: the run is asked for at once, not a frame later,
  // and the new text never shows beside the old run's result.
  // biome-ignore lint/correctness/useExhaustiveDependencies: only a new seed starts a run; a change of target waits for the button
  useLayoutEffect(() => {
    if (!seed || !bus) return;
    setText(seed.text);
    props.onTextChange?.(seed.text);
    const targetLang = seed.targetLang || target;
    if (targetLang !== target) setTarget(targetLang);
    // A new text of nothing: the translation shown was the old text's.
    if (seed.text.trim() === "") {
      if (!props.hooks) void closeLivePresentation(bus).catch(() => undefined);
      return;
    }
    if (seed.run === false) return;
    void startLiveTranslation(
      bus,
      {
        text: seed.text,
        sourceLang: seed.sourceLang ?? null,
        targetLang,
        skipShowTranslationWindow: true,
        ...(seed.forceRefresh ? { forceRefresh: true } : {}),
        ...(seed.lookup ? { lookup: seed.lookup } : {}),
        ...(props.eventTargets ? { eventTargets: props.eventTargets } : {}),
        ...(seed.presentation && !seed.lookup ? { presentation: seed.presentation } : {}),
      },
      undefined,
      props.hooks,
    );
  }, [seed?.key, bus]);
  const translate = (event: React.FormEvent) => {
    event.preventDefault();
    if (!bus || text.trim() === "") return;
    if (props.hooks) return props.hooks.submit(text, target);
    void startLiveTranslation(bus, {
      text,
      sourceLang: null,
      targetLang: target,
      skipShowTranslationWindow: props.skipShowTranslationWindow,
      ...(props.eventTargets ? { eventTargets: props.eventTargets } : {}),
    });
  };
  return (
    <Card
      label={t("live.card")}
      as="form"
      onSubmit={translate}
      className={`flex flex-col gap-3 ${props.compact ? "" : "col-span-full"}`}
    >
      <textarea
        name="text"
        dir="auto"
        className={`${inputClass} min-h-20 resize-y`}
        placeholder={t("translate.placeholder")}
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          props.onTextChange?.(event.target.value);
          if (event.target.value !== "") return;
          // The translation shown belonged to the text just removed.
          if (props.hooks) props.hooks.emptied?.();
          else if (bus) void closeLivePresentation(bus).catch(() => undefined);
        }}
      />
      <div className="flex flex-wrap items-end gap-3">
        <Field label={t("translate.to")}>
          <select
            name="target"
            className={inputClass}
            value={target}
            onChange={(event) => setTarget(event.target.value)}
          >
            {translateLanguages.map((code) => (
              <option key={code} value={code}>
                {t(`lang.${code}` as TextKey)}
              </option>
            ))}
          </select>
        </Field>
        <Button type="submit" data-action="translate" disabled={!bus || text.trim() === ""}>
          {live.running && <Loader2 className="size-4 animate-spin" aria-hidden="true" />}
          {live.running ? t("translate.translating") : t("translate.action")}
        </Button>
        {props.copySource && <CopySource text={text} />}
        {live.running && bus && (
          <Button variant="quiet" data-action="cancel" onClick={() => void cancelLiveTranslation(bus)}>
            <X className="size-4" aria-hidden="true" />
            {t("translate.cancel")}
          </Button>
        )}
        {!live.running && live.correlationId && bus && (
          <Button
            variant="quiet"
            data-action="close-presentation"
            onClick={() => {
              void closeLivePresentation(bus);
              props.hooks?.closed?.();
            }}
          >
            <X className="size-4" aria-hidden="true" />
            {t("translate.close")}
          </Button>
        )}
      </div>
      {live.failure && <FailureLine summary="panel.runFailed" failure={live.failure} field="live-failure" />}
      {/* Every service failed (offline, or none set up that works here): say where services are chosen. */}
      {!live.running && live.order.length > 0 && live.order.every((id) => live.views[id]?.status === "error") && (
        <p className="m-0 text-[13px]" role="status" data-field="no-service-answered">
          {t("panel.noServiceAnswered")}
        </p>
      )}
      {bus && (live.order.length > 0 || live.failure) && (
        <div className="-mb-2 flex justify-end">
          <Button
            variant="quiet"
            className="px-2 py-0.5 text-[13px] text-muted"
            data-action="open-default-services"
            onClick={() =>
              void bus
                .execute("window.openDefaultServices", {})
                .catch((error: unknown) => log.degraded("[translation-panel] default services could not open", error))
            }
          >
            <ListOrdered className="size-3.5" aria-hidden="true" />
            {t("panel.defaultServices")}
          </Button>
        </div>
      )}
      {live.order.map((id) => {
        const view = live.views[id];
        const output = view
          ? view.blocks
              .map(blockText)
              .filter((part) => part !== "")
              .join("\n\n")
          : "";
        return (
          <div key={id} className="flex flex-col gap-1" data-source-view={live.names[id] ?? id}>
            {/* The name takes two lines first; in a narrow panel the buttons go under it, not past the edge. */}
            <div className="flex flex-wrap items-center justify-between gap-x-2 text-[13px] font-semibold text-muted">
              <span className="flex-1">{live.names[id] ?? id}</span>
              <span className="flex flex-wrap items-center gap-1">
                {view?.status === "done" && output !== "" && (
                  <CopyTranslation text={output} service={live.names[id] ?? id} />
                )}
                {!live.running && bus && view && view.status !== "loading" && (
                  <Button
                    variant="quiet"
                    data-action="retry-source"
                    aria-label={`${t("translate.retry")} ${live.names[id] ?? id}`}
                    onClick={() => void retryLiveSource(bus, id)}
                  >
                    <RotateCw className="size-3.5" aria-hidden="true" />
                    {t("translate.retry")}
                  </Button>
                )}
              </span>
            </div>
            <output
              className={`block min-h-10 rounded-md border border-line bg-page p-2 whitespace-pre-wrap ${view?.status === "error" ? "text-bad" : ""}`}
              aria-live="polite"
              data-field="live-result"
              data-status={view?.status ?? "loading"}
            >
              {view?.status === "error" ? <ServiceFailureText failure={view.failure} /> : output}
              {view?.status === "cancelled" && (
                <span className="text-muted">
                  {output ? ` ${t("translate.cancelledPartial")}` : t("translate.cancelled")}
                </span>
              )}
            </output>
          </div>
        );
      })}
    </Card>
  );
}
