import { AlertTriangle, Check, Copy, ExternalLink, Languages, Loader2, RotateCw, Workflow, X } from "lucide-react";
import { memo, useEffect, useLayoutEffect, useRef, useState } from "react";
import { invoke } from "../../core/bridge";
import { commandBus, hasCommandBus } from "../../core/bus/windowBus";
import { tKey, useT } from "../../core/i18n/textCatalogue";
import { failureWords, type ShownFailure } from "../../core/failureKinds";
import { log } from "../../core/log";
import { useDeveloperMode } from "../../core/settingsSchema";
import { handMiniRunToPanel, handTextToPanel } from "../../shared/panelHandOver";
import { openMiniInPanel } from "./miniOpenInPanel";
import { miniRunOf } from "./miniRun";
import { capsuleRefusalKey } from "./capsuleRefusal";
import { closeLivePresentation, startLiveTranslation, useLiveTranslation } from "../../shared/liveTranslation";
import { liveOutputText } from "../../shared/liveOutput";
import { FailureLine } from "../../shared/FailureLine";
import { ServiceFailureText } from "../../shared/ServiceFailureText";
import { capsuleHiddenKey, capsuleWorkflows, workflowItemPrefix } from "../../shared/capsuleWorkflows";
import { useStoredSetting, useStoredWorkflows } from "../../shared/storedWorkflows";
import { Button } from "../../ui/Button";
import {
  canReadSelection,
  capsuleController,
  closeSurface,
  setMiniTranslationStarter,
  useCapsule,
  type CapsuleBootstrapFailure,
  type CapsuleItem,
} from "./capsuleSession";
import { startCapsuleTrayPopup, useTrayPopup } from "./capsuleTrayPopup";
import { cursorLookupRecoveryCommand, type CursorLookupFeedback, type FeedbackActionId } from "./cursorLookupFeedback";
import type { SurfaceName } from "./surfaceRegistry";
import { TrayMenu } from "./TrayMenu";

export type { CapsuleBootstrapFailure } from "./capsuleSession";

// Fetched ahead of the first trigger; nothing heavy yet.
export function preloadCapsulePageContent(): Promise<void> {
  return Promise.resolve();
}

// The window follows the drawn size of the surface that owns it.
function useSurfaceMeasure<Box extends HTMLElement = HTMLDivElement>(surface: SurfaceName) {
  const box = useRef<Box>(null);
  useLayoutEffect(() => {
    capsuleController().setMeasure(surface, () => {
      const rect = box.current?.getBoundingClientRect();
      return rect && rect.width > 0 ? { width: rect.width, height: rect.height } : undefined;
    });
    const element = box.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => void capsuleController().resizeSurface(surface));
    observer.observe(element);
    return () => observer.disconnect();
  }, [surface]);
  return box;
}

const surfaceShell = "box-border rounded-lg border border-line bg-page";

// The bar's buttons run the capsule's items by name, as other windows do,
// for whatever the capsule shows when the click lands (a newer trigger may
// have come since the bar was drawn).
function invokeCapsuleItem(itemId: CapsuleItem | `${typeof workflowItemPrefix}${string}`): void {
  const args = { itemId };
  const run = hasCommandBus() ? commandBus().execute("capsule.invokeItem", args) : capsuleController().invokeItem(args);
  void run.catch((error: unknown) => log.degraded(`[capsule] the item ${itemId} did not run`, error));
}

// The bar's actions: a new selection redraws only its text, unless it
// changes whether the actions can read it.
const CapsuleActions = memo(function CapsuleActions({ readable }: { readable: boolean }) {
  const t = useT();
  const workflows = capsuleWorkflows(useStoredWorkflows(), useStoredSetting(capsuleHiddenKey));
  return (
    <>
      <Button
        className="px-2.5 py-1 text-[13px]"
        data-action="capsule-translate"
        disabled={!readable}
        onClick={() => invokeCapsuleItem("translate")}
      >
        <Languages className="size-4" aria-hidden="true" />
        {t("capsule.translate")}
      </Button>
      {workflows.map((workflow) => (
        <Button
          key={workflow.id}
          variant="secondary"
          className="max-w-[140px] px-2.5 py-1 text-[13px]"
          data-action="capsule-workflow"
          data-workflow={workflow.id}
          title={t("capsule.runWorkflow", { name: workflow.label })}
          disabled={!readable}
          onClick={() => invokeCapsuleItem(`${workflowItemPrefix}${workflow.id}`)}
        >
          <Workflow className="size-4 shrink-0" aria-hidden="true" />
          <span className="truncate">{workflow.label}</span>
        </Button>
      ))}
      <Button
        variant="quiet"
        className="px-1.5 py-1"
        data-action="capsule-close"
        aria-label={t("capsule.close")}
        onClick={() => invokeCapsuleItem("close")}
      >
        <X className="size-4" aria-hidden="true" />
      </Button>
    </>
  );
});

function CapsuleBar() {
  const t = useT();
  const trigger = useCapsule((state) => state.trigger);
  const readable = trigger ? canReadSelection(trigger) : false;
  // The selection, or why the action found none.
  const shownText =
    trigger?.text || (trigger?.unread ? t(capsuleRefusalKey(trigger.unreadReason)) : t("capsule.noSelection"));
  const bar = useSurfaceMeasure("capsule");
  return (
    <div
      className={`${surfaceShell} inline-flex h-[42px] max-w-[680px] items-center gap-1 pr-1 pl-3 whitespace-nowrap shadow-sm`}
      data-page="capsule"
      data-surface="capsule"
      ref={bar}
    >
      {/* A selection still to be read shows no text until the action reads it. */}
      {(trigger?.text || !readable) && (
        <span
          className={`mr-1 truncate text-[13px] text-muted ${trigger?.text ? "max-w-[220px]" : "max-w-[420px]"}`}
          data-field="capsule-text"
          title={shownText}
        >
          {shownText}
        </span>
      )}
      <CapsuleActions readable={readable} />
    </div>
  );
}

// The storage could not be opened: a compact notice still answers triggers.
function BootstrapNotice(props: { failure: CapsuleBootstrapFailure }) {
  const t = useT();
  const box = useSurfaceMeasure("capsule");
  const [copied, setCopied] = useState(false);
  const cause = props.failure.cause || t("runtimeFailure.noSpecificDetails");
  return (
    <div
      className={`${surfaceShell} flex w-[380px] flex-col gap-2 p-3 shadow-sm`}
      data-page="capsule"
      data-surface="capsule"
      data-capsule-bootstrap-failure={props.failure.diagnosticId}
      role="alert"
      ref={box}
    >
      <div className="flex items-start gap-2">
        <AlertTriangle className="mt-0.5 size-4 shrink-0 text-bad" aria-hidden="true" />
        <div className="flex flex-col gap-0.5">
          <p className="m-0 text-[13px] font-semibold">{t("runtimeFailure.capsule.storageTitle")}</p>
          <p className="m-0 text-xs text-muted">{t("runtimeFailure.capsule.storageDescription")}</p>
        </div>
      </div>
      <div className="flex items-center justify-end gap-1">
        <Button
          variant="quiet"
          className="px-2 py-1 text-xs whitespace-nowrap"
          data-action="copy-cause"
          onClick={() =>
            void invoke("writeClipboard", { text: `${cause} (${props.failure.diagnosticId})` }).then(
              () => setCopied(true),
              (error: unknown) => log.degraded("[capsule] copying the cause failed", error),
            )
          }
        >
          {copied ? (
            <Check className="size-3.5" aria-hidden="true" />
          ) : (
            <Copy className="size-3.5" aria-hidden="true" />
          )}
          {t("runtimeFailure.copyCause")}
        </Button>
        <Button
          variant="secondary"
          className="px-2 py-1 text-xs whitespace-nowrap"
          data-action="open-main"
          onClick={() =>
            void invoke("showMainWindow", { intent: "in_app_action" }).catch((error: unknown) =>
              log.degraded("[capsule] the main window could not open", error),
            )
          }
        >
          <ExternalLink className="size-3.5" aria-hidden="true" />
          {t("runtimeFailure.openMain")}
        </Button>
        <Button
          className="px-2 py-1 text-xs whitespace-nowrap"
          data-action="retry-bootstrap"
          onClick={() => window.location.reload()}
        >
          <RotateCw className="size-3.5" aria-hidden="true" />
          {t("runtimeFailure.retryBootstrap")}
        </Button>
      </div>
    </div>
  );
}

// One line for a notice: the reason in the person's words, the cause in developer mode.
function openFailureText(t: ReturnType<typeof useT>, failure: ShownFailure, developerMode: boolean): string {
  const { reason, cause } = failureWords(failure, t, developerMode);
  const text = t("capsule.openInPanelFailed", { cause: reason });
  return cause === null ? text : `${text} (${cause})`;
}

// The mini translation panel: the selection and its translation streamed
// in, without taking the focus from the application the user works in.
function MiniPanel() {
  const t = useT();
  const developerMode = useDeveloperMode();
  const mini = useCapsule((state) => state.mini);
  const run = miniRunOf(mini, useLiveTranslation());
  const box = useSurfaceMeasure<HTMLElement>("mini");
  const outputs = (run?.order ?? []).map((id) => {
    const view = run?.views[id];
    return { id, name: run?.names[id] ?? id, view, text: liveOutputText(view) };
  });
  const first = outputs.find((output) => output.view?.status === "done" && output.text !== "");
  // A click (detail > 0) or the keyboard's Enter or Space on the button.
  const copy = async (byPointer: boolean) => {
    if (!first) return;
    const capsule = capsuleController();
    const handoff = capsule.bindHandoff(byPointer ? "pointer" : "other");
    try {
      await invoke("writeClipboard", { text: first.text });
    } catch (error) {
      log.degraded("[mini-panel] copy failed", error);
      return;
    }
    await capsule.showToast(t("capsule.copiedToast"), handoff);
  };
  // Why "Open in panel" did not open it, until the next press.
  const [openFailure, setOpenFailure] = useState<ShownFailure | null>(null);
  const openInPanel = async () => {
    if (!mini || !hasCommandBus()) return;
    setOpenFailure(null);
    const outcome = await openMiniInPanel({
      showPanel: async () => {
        const cursor = await invoke<{ x?: number; y?: number }>("getCursorPosition").catch(() => ({ x: 0, y: 0 }));
        await invoke("showTranslationNearCursor", {
          x: cursor.x ?? 0,
          y: cursor.y ?? 0,
          openIntent: "explicitOpen",
          requiresKeyboardFocus: true,
        });
      },
      handRun: async () => {
        const lease = capsuleController().beginMiniExpansion();
        const live = miniRunOf(mini, useLiveTranslation.getState());
        return Boolean(lease && live && (await handMiniRunToPanel(commandBus(), lease.leaseId, live)));
      },
      closeMini: () => closeSurface("mini", "action-open-panel").then(() => undefined),
      handText: () => handTextToPanel(commandBus(), { id: mini.key, text: mini.text }),
    });
    if (outcome.opened) return;
    log.degraded("[mini-panel] the translation panel could not open", outcome.failure);
    if (outcome.miniOpen) setOpenFailure(outcome.failure);
    else
      await capsuleController()
        .showToast(openFailureText(t, outcome.failure, developerMode), undefined, "failed")
        .catch(() => undefined);
  };
  const close = () => {
    if (hasCommandBus()) void closeLivePresentation(commandBus()).catch(() => undefined);
    void closeSurface("mini", "close-action");
  };
  return (
    <section
      className={`${surfaceShell} flex w-[360px] flex-col gap-2 p-3 shadow-md`}
      data-page="capsule"
      data-surface="mini"
      aria-label={t("capsule.miniLabel")}
      ref={box}
    >
      <div className="flex items-start gap-2">
        <p className="m-0 line-clamp-2 flex-1 text-[13px] text-muted" data-field="mini-source">
          {mini?.text}
        </p>
        <Button
          variant="quiet"
          className="-mt-0.5 -mr-1 px-1.5 py-0.5"
          data-action="mini-close"
          aria-label={t("capsule.close")}
          onClick={close}
        >
          <X className="size-3.5" aria-hidden="true" />
        </Button>
      </div>
      <div className="flex max-h-[260px] flex-col gap-2 overflow-auto">
        {run?.failure && <FailureLine summary="panel.runFailed" failure={run.failure} field="mini-failure" />}
        {openFailure && (
          <FailureLine summary="capsule.openInPanelFailed" failure={openFailure} field="mini-open-failure" />
        )}
        {/* A run that ended with none of its services shown has nothing more to wait for. */}
        {outputs.length === 0 && !run?.failure && run?.running !== false && (
          <p className="m-0 flex items-center gap-1.5 text-[13px] text-muted" data-field="mini-translating">
            <Loader2 className="size-3.5 animate-spin" aria-hidden="true" />
            {t("translate.translating")}
          </p>
        )}
        {outputs.map((output) => (
          <div key={output.id} className="flex flex-col gap-0.5" data-source-view={output.name}>
            <span className="text-[11px] font-semibold text-muted">{output.name}</span>
            <output
              className={`block text-sm whitespace-pre-wrap ${output.view?.status === "error" ? "text-bad" : ""}`}
              data-field="mini-result"
              data-status={output.view?.status ?? "loading"}
            >
              {output.view?.status === "error" ? (
                <ServiceFailureText failure={output.view.failure} />
              ) : (
                output.text || (output.view?.status === "loading" ? "…" : "")
              )}
            </output>
          </div>
        ))}
      </div>
      <div className="flex items-center justify-end gap-1">
        <Button
          variant="quiet"
          className="px-2 py-1 text-xs whitespace-nowrap"
          data-action="mini-copy"
          disabled={!first}
          onClick={(event) => void copy(event.detail > 0)}
        >
          <Copy className="size-3.5" aria-hidden="true" />
          {t("translate.copy")}
        </Button>
        <Button
          variant="secondary"
          className="px-2 py-1 text-xs whitespace-nowrap"
          data-action="mini-open-panel"
          onClick={() => void openInPanel()}
        >
          <ExternalLink className="size-3.5" aria-hidden="true" />
          {t("capsule.openInPanel")}
        </Button>
      </div>
    </section>
  );
}

// A button of a cursor lookup's notice: the main window does what it names.
function runFeedbackAction(notice: CursorLookupFeedback, action: FeedbackActionId): void {
  if (!hasCommandBus()) return;
  const run =
    action === "ocr_settings"
      ? commandBus().execute("window.openOcrSettings", {}, { target: "main" })
      : commandBus().execute(
          cursorLookupRecoveryCommand,
          { action, cursorLookupInteractionToken: notice.token, taskKey: notice.taskKey },
          { target: "main" },
        );
  void run.catch((error: unknown) => log.degraded(`[cursor-word] the notice's action ${action} did not run`, error));
  void closeSurface("toast", "cursor-lookup-feedback-action");
}

function LookupFeedbackSurface({ notice }: { notice: CursorLookupFeedback }) {
  useT();
  const box = useSurfaceMeasure("toast");
  const failed = notice.kind === "failure" || notice.kind === "permission";
  return (
    <div
      className={`${surfaceShell} flex w-max max-w-[360px] flex-col gap-1 px-3 py-2 text-[13px] shadow-md`}
      data-page="capsule"
      data-surface="toast"
      data-feedback={notice.kind}
      role="status"
      ref={box}
    >
      <div className="inline-flex items-center gap-2">
        {notice.kind === "recognizing" ? (
          <Loader2 className="size-4 animate-spin text-muted" aria-hidden="true" />
        ) : (
          <AlertTriangle className={`size-4 ${failed ? "text-bad" : "text-muted"}`} aria-hidden="true" />
        )}
        <span data-field="feedback-message">{tKey(notice.messageKey)}</span>
      </div>
      {notice.supportingKey && (
        <span className="text-xs text-muted" data-field="feedback-hint">
          {tKey(notice.supportingKey)}
        </span>
      )}
      {notice.language && (
        <span className="text-xs text-muted" data-field="feedback-language">
          {tKey("cursorWord.toast.recognitionLanguage", { language: notice.language })}
        </span>
      )}
      {notice.actions.length > 0 && (
        <div className="flex flex-wrap gap-2 pt-1">
          {notice.actions.map((action) => (
            <Button
              key={action.id}
              variant="secondary"
              data-action={action.id}
              onClick={() => runFeedbackAction(notice, action.id)}
            >
              {tKey(action.labelKey)}
            </Button>
          ))}
        </div>
      )}
    </div>
  );
}

// The toast surface shows a passing message, or a cursor lookup's notice.
function ToastSurface() {
  const notice = useCapsule((state) => state.lookupFeedback);
  return notice ? <LookupFeedbackSurface notice={notice} /> : <MessageToast />;
}

function MessageToast() {
  useT();
  const toast = useCapsule((state) => state.toast);
  const box = useSurfaceMeasure("toast");
  return (
    <div
      className={`${surfaceShell} inline-flex items-center gap-2 px-3 py-2 text-[13px] whitespace-nowrap shadow-md`}
      data-page="capsule"
      data-surface="toast"
      role="status"
      ref={box}
    >
      {toast?.tone === "failed" ? (
        <AlertTriangle className="size-4 shrink-0 text-bad" aria-hidden="true" />
      ) : (
        <Check className="size-4 shrink-0 text-ok" aria-hidden="true" />
      )}
      {/* A message that is a key of the catalogue is shown in the person's language. */}
      <span className="max-w-[560px] truncate" data-field="toast-message" data-tone={toast?.tone ?? "done"}>
        {toast ? tKey(toast.message) : null}
      </span>
    </div>
  );
}

function TooltipSurface() {
  const tooltip = useCapsule((state) => state.tooltip);
  const box = useSurfaceMeasure("tooltip");
  return (
    <div
      className="box-border inline-block max-w-[320px] rounded-md bg-ink px-2 py-1 text-xs text-white"
      data-page="capsule"
      data-surface="tooltip"
      role="tooltip"
      ref={box}
    >
      <span data-field="tooltip-text">{tooltip?.text}</span>
    </div>
  );
}

// The capsule window draws the surface that owns it: the capsule bar (or its
// storage notice), the mini panel, a toast or a tooltip; the tray menu when
// the tray icon asks.
export default function CapsulePage(props: { bootstrapFailure?: CapsuleBootstrapFailure }) {
  const surface = useCapsule((state) => state.surface);
  const backdrop = useCapsule((state) => state.backdrop);
  const failure = useCapsule((state) => state.bootstrapFailure) ?? props.bootstrapFailure ?? null;
  useEffect(() => {
    if (props.bootstrapFailure && !useCapsule.getState().bootstrapFailure)
      useCapsule.setState({ bootstrapFailure: props.bootstrapFailure });
  }, [props.bootstrapFailure]);
  useEffect(() => {
    setMiniTranslationStarter((text, targetLang) => {
      if (hasCommandBus())
        void startLiveTranslation(commandBus(), {
          text,
          sourceLang: null,
          targetLang,
          skipShowTranslationWindow: true,
        });
    });
  }, []);
  const trayPopup = useTrayPopup();
  useEffect(() => void startCapsuleTrayPopup(), []);
  if (trayPopup) return <TrayMenu popup={trayPopup} />;
  const content =
    surface === "mini" ? (
      <MiniPanel />
    ) : surface === "toast" ? (
      <ToastSurface />
    ) : surface === "tooltip" ? (
      <TooltipSurface />
    ) : failure ? (
      <BootstrapNotice failure={failure} />
    ) : (
      <CapsuleBar />
    );
  return (
    <div className="inline-block" data-backdrop={backdrop}>
      {content}
    </div>
  );
}
