// The person's workflows in the main window's engine: their steps run on the
// window's translation engine and clipboard, their stored definitions follow
// the settings key (a change in any window is taken at once), and the pages
// run them through the runner installed here.
import { invoke } from "../../core/bridge";
import { log } from "../../core/log";
import { isLanguageCode, readSetting } from "../../core/settingsSchema";
import { settingsStore } from "../../core/stores";
import { trackAnalyticsEvent } from "../../observability/analyticsBus";
import { reuseHistorySetting, workflowTranslationEngine } from "../../pages/translate/mainTranslationEngine";
import { defaultSetRouting, translatorServices } from "../../pages/translate/translateRunner";
import { whenMainExtensionRuntime } from "../../shared/mainExtensionRuntime";
import { defaultServiceChoice, userWorkflowsKey } from "../../shared/userWorkflows";
import { installWorkflowRunner } from "../../shared/workflowRunner";
import { captureScreenImage, captureScreenText } from "../screenshotOcr/screenshotOcrRun";
import type { UserStepDeps } from "./userStepExecutables";
import { type StepTranslation, translateForStep, userWorkflowRunner, userWorkflowSync } from "./userWorkflowRuns";
import type { PromptSurfaceHost } from "./workflowBusCommands";
import type { WorkflowEngine } from "./workflowEngine";

const mainStepTranslation: StepTranslation = {
  translate: (request) => workflowTranslationEngine().translate({ ...request, reuseHistory: reuseHistorySetting() }),
  cancel: (correlationId) => workflowTranslationEngine().cancel(correlationId),
  targets: (service) =>
    service === defaultServiceChoice
      ? defaultSetRouting()
      : {
          refKeys: translatorServices().some((entry) => entry.refKey === service) ? [service] : [],
          oneAfterAnother: false,
        },
  ready: async () => {
    const started = await whenMainExtensionRuntime();
    if (!started) return false;
    await started.bootstrap.catch(() => undefined);
    return true;
  },
};

export function mainUserStepDeps(engine: () => WorkflowEngine, prompts: PromptSurfaceHost): UserStepDeps {
  return {
    translate: (request) => translateForStep(mainStepTranslation, request),
    writeClipboard: async (text) => void (await invoke("writeClipboard", { text })),
    captureScreenText: (workflowSource) => captureScreenText({ saveHistory: true, workflowSource }),
    captureScreenImage: () => captureScreenImage(),
    presentPrompt: async (runId) => {
      const prompt = engine().prompts.active();
      if (prompt?.runId === runId) await prompts.show(prompt);
    },
    defaultTargetLang: () => readSetting("translation.defaultTargetLang"),
    isLanguageCode,
    logFailure: (line, fields) => log.degraded(line, fields),
  };
}

// Once per engine: the stored workflows follow their key, and pages can run them.
export function followUserWorkflows(engine: WorkflowEngine): void {
  const sync = userWorkflowSync(engine, () => settingsStore.get(userWorkflowsKey));
  sync();
  settingsStore.subscribe(userWorkflowsKey, () => sync());
  installWorkflowRunner(userWorkflowRunner({ engine: () => engine, sync, track: trackAnalyticsEvent }));
}
