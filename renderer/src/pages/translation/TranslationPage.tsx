import { useEffect, useState } from "react";
import { invoke } from "../../core/bridge";
import type { CommandBus } from "../../core/bus/commandBus";
import { hasShellBridge } from "../../core/bridge";
import { useT } from "../../core/i18n/textCatalogue";
import { languageName } from "../../core/i18n/displayFormats";
import { log } from "../../core/log";
import {
  bootstrapTargetWindowCommandBus,
  commandBus,
  reportTargetWindowBootstrapFailure,
} from "../../history/targetWindowBus";
import { attachLiveTranslation, useLiveTranslation } from "../../shared/liveTranslation";
import { LiveTranslationCard, type LiveCardHooks, type TranslationSeed } from "../../shared/LiveTranslationCard";
import { WindowStatus } from "../../shared/WindowStatus";
import { Card } from "../../ui/Card";
import { panelBusCommands } from "./panelBusCommands";
import { usePanel } from "./translationPanelState";
import { useDeveloperMode } from "../../core/settingsSchema";
import { useReadinessState } from "../../shared/windowContext";
import { openTextInOcrWindow } from "../../shared/ocrWindowHandOver";
import { Button } from "../../ui/Button";
import { ScanText } from "lucide-react";
import type { PanelSession } from "./panelSessions";
import { CursorScopeSwitch } from "./CursorScopeSwitch";

let busStarted: Promise<CommandBus | undefined> | undefined;

// The panel is a target of the main window's bus, named after its window.
export function startTargetBus(): Promise<CommandBus | undefined> {
  if (!hasShellBridge()) return Promise.resolve(undefined);
  busStarted ??= bootstrapTargetWindowCommandBus("translation")
    .then(() => {
      commandBus().registerAll(panelBusCommands());
      return attachLiveTranslation(commandBus());
    })
    .catch((error: unknown) => {
      reportTargetWindowBootstrapFailure(error);
      return undefined;
    });
  return busStarted;
}

// The panel's published show, as the run carries it; none while it is hidden.
function shownLifecycle(value: unknown): { existingShowState: { version: number; intent: "show" } } | undefined {
  const record = (value ?? {}) as Record<string, unknown>;
  if (typeof record.version !== "number" || record.intent !== "show") return undefined;
  return { existingShowState: { version: record.version, intent: "show" } };
}

// A run of the panel checks that the panel still shows when it is about to
// ask the services: it carries the panel's show, or has the main window show
// the panel when it is hidden. A panel shown beside the person's work without
// the focus still shows it. Unreadable: the run goes on without the checks.
function panelPresentation(sessionId: string): () => Promise<Record<string, unknown>> {
  return async () => {
    let lifecycle: unknown;
    try {
      lifecycle = await invoke<unknown>("getWindowLifecycleState", { label: "translation" });
    } catch (error) {
      log.degraded("[translation-panel] the panel's show could not be read; its run goes on unchecked", error);
      return {};
    }
    return {
      skipShowTranslationWindow: false,
      allowUnfocusedVisible: true,
      eventTargets: ["translation", "capsule"],
      panelSessionId: sessionId,
      ...(shownLifecycle(lifecycle) ?? {}),
    };
  };
}

// What the card runs for the session shown: a new seed for each run it asks for.
function seedOf(session: PanelSession): TranslationSeed | undefined {
  if (session.kind === "mini-live")
    return { key: `${session.sessionId}:taken`, text: session.text, targetLang: session.targetLang, run: false };
  if ((session.kind !== "live" && session.kind !== "lookup") || session.runKey === 0) return undefined;
  return {
    key: `${session.sessionId}:${session.runKey}`,
    text: session.text,
    targetLang: session.targetLang,
    sourceLang: session.sourceLang,
    lookup: session.lookup,
    forceRefresh: session.forceRefresh,
    ...(hasShellBridge() ? { presentation: panelPresentation(session.sessionId) } : {}),
  };
}

// The card's runs go through the panel's own bus commands, so the session
// knows what runs and other windows can read it.
function sessionHooks(bus: CommandBus | undefined, session: PanelSession): LiveCardHooks | undefined {
  if (!bus) return undefined;
  const ask = (id: string, args: Record<string, unknown>) =>
    void bus.execute(id, args).catch((error: unknown) => log.degraded(`[translation-panel] ${id} failed`, error));
  const sessionId = session.sessionId;
  let correlationId: string | null = null;
  return {
    submit: (text, targetLang) =>
      text.trim() === session.text.trim() && session.kind !== "empty"
        ? ask("panelSession.rerunTranslation", { sessionId, targetLang })
        : ask("translate.panel.submit", { text, targetLang }),
    started: (id) => {
      correlationId = id;
      ask("translate.panel.bindTranslationExecution", { sessionId, correlationId: id });
    },
    // The main window refused the run (no service, a bad language): it never started.
    ended: (outcome) =>
      outcome === "failed"
        ? ask("translate.panel.reportTranslationStartFailure", { sessionId, reason: "start-failed" })
        : ask("translate.panel.reportTranslationExecutionTerminal", { sessionId, correlationId, outcome }),
    closed: () => ask("translate.panel.retirePresentationIfCurrent", { sessionId }),
    emptied: () => ask("translate.panel.applyEmptyInput", {}),
  };
}

export default function TranslationPage() {
  const t = useT();
  const panel = usePanel();
  const developerMode = useDeveloperMode();
  const readiness = useReadinessState();
  const [bus, setBus] = useState<CommandBus | undefined>();
  const [ocrFailed, setOcrFailed] = useState(false);
  const captured = panel.captured;
  const session = panel.session;
  // A run taken over from the mini panel is shown as the mini panel had it.
  useEffect(() => {
    if (session.kind === "mini-live" && session.live) useLiveTranslation.setState({ ...session.live });
  }, [session.kind, session.live]);
  const openInOcr = async () => {
    if (!bus || !captured) return;
    setOcrFailed(false);
    try {
      await openTextInOcrWindow(bus, { id: captured.key, text: captured.text });
    } catch (error) {
      log.degraded("[translation-panel] the OCR window could not open", error);
      setOcrFailed(true);
    }
  };
  useEffect(() => {
    let live = true;
    void startTargetBus().then((started) => live && setBus(started));
    return () => {
      live = false;
    };
  }, []);
  useEffect(() => {
    if (!hasShellBridge()) return;
    // Escape puts the panel away, as a click elsewhere does.
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      void invoke("hideWindow", { label: "translation" }).catch((error: unknown) =>
        log.degraded("[translation-panel] escape hide failed", error),
      );
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  return (
    <div
      className="box-border h-full overflow-auto bg-page px-7 py-6"
      data-page="translation"
      data-readiness={readiness}
    >
      <h1 className="m-0 mb-1 text-xl font-semibold">{t("panel.title")}</h1>
      <p className="m-0 mb-5 text-muted">{t("panel.lead")}</p>
      {/* A column never wider than the panel: at its narrowest the cards fit it. */}
      <div className="grid max-w-[880px] grid-cols-[repeat(auto-fill,minmax(min(280px,100%),1fr))] gap-4">
        <LiveTranslationCard bus={() => bus} seed={seedOf(session)} hooks={sessionHooks(bus, session)} />
        {captured?.fromCursorLookup && (
          <div className="col-span-full flex flex-wrap items-center gap-3">
            {captured.lookupScope && captured.lookupScope.scopes.length > 1 && (
              <CursorScopeSwitch bus={bus} lookup={captured.lookupScope} />
            )}
            <Button variant="secondary" data-action="open-in-ocr" disabled={!bus} onClick={() => void openInOcr()}>
              <ScanText className="size-4" aria-hidden="true" />
              {t("panel.openInOcr")}
            </Button>
            {ocrFailed && (
              <span className="text-[13px] text-bad" role="alert">
                {t("panel.openInOcrFailed")}
              </span>
            )}
          </div>
        )}
        {panel.restored && (
          <Card label={t("panel.restored")} title={t("panel.restored")}>
            <div className="mb-1 font-medium break-words" data-field="panel-source">
              {panel.text}
            </div>
            <div className="mb-2 text-xs text-muted">
              {languageName(t, panel.sourceLang)} → {languageName(t, panel.targetLang)}
            </div>
            {panel.results.map((result, index) => (
              // biome-ignore lint/suspicious/noArrayIndexKey: the rows are replaced together and hold no state
              <div key={index} className="mb-2 rounded-md border border-line bg-page p-2.5 last:mb-0">
                <div className="mb-1 text-xs font-semibold text-muted">{result.serviceLabel}</div>
                <div
                  className={`whitespace-pre-wrap ${result.status === "error" ? "text-bad" : ""}`}
                  data-field="panel-result"
                >
                  {result.text}
                </div>
              </div>
            ))}
          </Card>
        )}
        {developerMode && <WindowStatus />}
      </div>
    </div>
  );
}
