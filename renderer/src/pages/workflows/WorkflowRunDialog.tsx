import { Dialog } from "radix-ui";
import { Copy, Loader2, Play, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { invoke } from "../../core/bridge";
import { shownFailureOf, type ShownFailure } from "../../core/failureKinds";
import { noticeFailure } from "../../core/failureNotice";
import { tKey, useT } from "../../core/i18n/textCatalogue";
import { log } from "../../core/log";
import { FailureLine } from "../../shared/FailureLine";
import { usePromptSurface } from "../../shared/promptSurfaceStore";
import { captureRegionStepId, startsFromScreen, type UserWorkflow } from "../../shared/userWorkflows";
import { runWorkflowFromPage } from "../../shared/workflowRunner";
import { Button } from "../../ui/Button";
import { dialogFocusAttribute } from "../../ui/dialogFocus";
import { inputClass } from "../../ui/Field";
import { ItemDialog } from "../../ui/FilteredList";

type RunView =
  | { state: "idle" }
  | { state: "running"; controller: AbortController }
  | { state: "done"; text: string; image?: { width: number; height: number } }
  | { state: "stopped" }
  | { state: "busy" }
  // The step's own words (a catalogue key or a service's message).
  | { state: "failed"; error: string }
  // The run could not start or end at all.
  | { state: "broken"; failure: ShownFailure };

// One workflow run on a text the person gives: the result, or why there is none.
export function WorkflowRunDialog(props: {
  workflow: UserWorkflow | null;
  onClose: () => void;
  // A recorded run run again: its text, and the run it repeats.
  again?: { text: string; runId: string };
}) {
  const t = useT();
  // A question of a running workflow takes this dialog's place until it is
  // answered or put away; the run, its text and its result stay meanwhile.
  const asked = usePromptSurface((state) => state.prompt !== null);
  const [text, setText] = useState("");
  const [view, setView] = useState<RunView>({ state: "idle" });
  const running = useRef<AbortController | null>(null);
  const workflowId = props.workflow?.id;
  const again = props.again;
  // Its first step reads the screen: the run takes no text of its own.
  const fromScreen = props.workflow !== null && startsFromScreen(props.workflow);
  const ready = fromScreen || text.trim() !== "";
  // biome-ignore lint/correctness/useExhaustiveDependencies: a new workflow or run starts afresh
  useEffect(() => {
    setView({ state: "idle" });
    setText(again?.text ?? "");
    return () => running.current?.abort();
  }, [workflowId, again?.runId]);
  const run = async () => {
    if (!props.workflow || !ready || running.current) return;
    const controller = new AbortController();
    running.current = controller;
    setView({ state: "running", controller });
    try {
      const answer = await runWorkflowFromPage({
        workflowId: props.workflow.id,
        text,
        signal: controller.signal,
        ...(again ? { rerunOfRunId: again.runId } : {}),
      });
      if (answer.status === "success")
        setView({ state: "done", text: answer.text, ...(answer.image ? { image: answer.image } : {}) });
      else if (answer.status === "cancelled") setView({ state: "stopped" });
      else if (answer.status === "busy") setView({ state: "busy" });
      else setView({ state: "failed", error: answer.error });
    } catch (error) {
      log.degraded("[workflows] a run could not be made", error);
      setView({ state: "broken", failure: shownFailureOf(error) });
    } finally {
      running.current = null;
    }
  };
  const copy = async (value: string) => {
    try {
      await invoke("writeClipboard", { text: value });
    } catch (error) {
      log.degraded("[workflows] copying the result failed", error);
      noticeFailure("workflows.run.copyFailed", error);
    }
  };
  const close = () => {
    running.current?.abort();
    props.onClose();
  };
  const hint = props.workflow?.startInputHint || t("workflows.run.placeholder");
  return (
    <ItemDialog
      open={props.workflow !== null && !asked}
      onClose={close}
      contentAttribute={{ "data-workflow-run-dialog": props.workflow?.id ?? "" }}
      widthClass="w-[560px]"
      closeLabel={t("workflows.close")}
      title={
        <Dialog.Title className="m-0 text-base font-semibold break-words">
          {t("workflows.run.title", { name: props.workflow?.label ?? "" })}
        </Dialog.Title>
      }
    >
      <Dialog.Description className="sr-only">{t("workflows.run.lead")}</Dialog.Description>
      <form
        className="flex flex-col gap-3"
        onSubmit={(event) => {
          event.preventDefault();
          void run();
        }}
      >
        {fromScreen ? (
          <p className="m-0 text-[13px] text-muted" data-field="workflow-run-lead">
            {t(
              props.workflow?.steps[0]?.executableId === captureRegionStepId
                ? "workflows.run.fromScreenPicture"
                : "workflows.run.fromScreen",
            )}
          </p>
        ) : (
          <textarea
            name="workflowInput"
            rows={4}
            className={`${inputClass} min-h-24 resize-y`}
            placeholder={hint}
            aria-label={t("workflows.run.input")}
            {...{ [dialogFocusAttribute]: "" }}
            value={text}
            onChange={(event) => setText(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
                event.preventDefault();
                void run();
              }
            }}
          />
        )}
        <div className="flex items-center justify-end gap-2">
          {view.state === "running" ? (
            <Button variant="secondary" data-action="stop-workflow-run" onClick={() => view.controller.abort()}>
              <Loader2 className="size-3.5 animate-spin" aria-hidden="true" />
              <X className="size-3.5" aria-hidden="true" />
              {t("workflows.run.stop")}
            </Button>
          ) : (
            <Button
              type="submit"
              data-action="start-workflow-run"
              disabled={!ready}
              {...(fromScreen ? { [dialogFocusAttribute]: "" } : {})}
            >
              <Play className="size-4" aria-hidden="true" />
              {t("workflows.run.action")}
            </Button>
          )}
        </div>
      </form>
      {view.state === "running" && (
        <p className="m-0 text-[13px] text-muted" data-field="workflow-run-state" role="status">
          {t("workflows.run.running")}
        </p>
      )}
      {view.state === "done" && (
        <div className="flex flex-col gap-1 rounded-lg border border-line bg-page p-3">
          <div className="flex items-center justify-between gap-2">
            <span className="text-[13px] font-semibold text-muted">{t("workflows.run.result")}</span>
            {!view.image && (
              <Button
                variant="quiet"
                className="px-2 py-0.5 text-xs"
                data-action="copy-workflow-result"
                onClick={() => void copy(view.text)}
              >
                <Copy className="size-3.5" aria-hidden="true" />
                {t("translate.copy")}
              </Button>
            )}
          </div>
          <output className="block text-sm whitespace-pre-wrap" data-field="workflow-result">
            {view.image ? t("workflows.run.imageResult", view.image) : view.text}
          </output>
        </div>
      )}
      {view.state === "stopped" && (
        <p className="m-0 text-[13px] text-muted" data-field="workflow-run-state" role="status">
          {t("workflows.run.stopped")}
        </p>
      )}
      {view.state === "busy" && (
        <p className="m-0 text-[13px] text-muted" data-field="workflow-run-state" role="status">
          {t("workflows.run.busy")}
        </p>
      )}
      {view.state === "failed" && (
        <p className="m-0 text-[13px] text-bad" role="alert" data-field="workflow-run-failure">
          {t("workflows.run.failed", { cause: tKey(view.error) })}
        </p>
      )}
      {view.state === "broken" && (
        <FailureLine summary="workflows.run.couldNotRun" failure={view.failure} field="workflow-run-failure" />
      )}
    </ItemDialog>
  );
}
