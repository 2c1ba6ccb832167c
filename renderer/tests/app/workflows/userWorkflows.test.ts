// The person's own workflows over the real settings store files and a real
// client database, run by the real workflow engine: created, changed and
// deleted as the Workflows page does, read back by another window, run on a
// text with its steps recorded in the run history, and failures kept in
// words every language shows.
import { afterEach, describe, expect, it, vi } from "vitest";
import { KvStoreClient } from "../../../src/core/kvStore";
import { failureKindKeys, KindedError } from "../../../src/core/failureKinds";
import { setUiLanguage, t, tKey } from "../../../src/core/i18n/textCatalogue";
import { userStepExecutables } from "../../../src/app/workflows/userStepExecutables";
import { noticeResultChars, runWorkflowOnSelection } from "../../../src/shared/workflowOnSelection";
import { workflowBusCommands } from "../../../src/app/workflows/workflowBusCommands";
import { answerOfRun } from "../../../src/pages/capsule/capsuleWorkflowRun";
import {
  type StepTranslation,
  translateForStep,
  userWorkflowRunner,
  userWorkflowSync,
} from "../../../src/app/workflows/userWorkflowRuns";
import { ScreenshotOcrController, type ScreenshotOcrHost } from "../../../src/app/screenshotOcr/screenshotOcrSession";
import { nativeOcrService } from "../../../src/shared/ocrServiceResolution";
import {
  askTextStepId,
  captureRegionStepId,
  copyStepId,
  readScreenStepId,
  DraftRefusedError,
  draftProblems,
  isUserStepId,
  translateStepId,
  userWorkflowStore,
  userWorkflowsKey,
  type UserWorkflowDraft,
} from "../../../src/shared/userWorkflows";
import type { EngineAnswer } from "../../../src/translation/run/translationEngine";
import {
  hasNativeAccountStores,
  type NativeAccountStores,
  openNativeAccountStores,
} from "../../support/nativeAccountStores";
import {
  hasNativeClientDatabase,
  type NativeClientDatabase,
  openNativeClientDatabase,
} from "../../support/nativeClientDatabase";
import { capsuleHiddenKey } from "../../../src/shared/capsuleWorkflows";
import { shortcutBindingsKey } from "../../../src/shared/shortcutBindings";
import { dropWorkflowLeftovers } from "../../../src/shared/workflowLeftovers";
import { recordedWorkflowEngine } from "../../support/recordedWorkflowEngine";
import { settles } from "../../support/settles";

const translateInto = (targetLang: string, service = "") => ({
  executableId: translateStepId,
  params: { targetLang, service },
});
const copy = { executableId: copyStepId, params: {} };
const draft = (label: string, steps: UserWorkflowDraft["steps"], startInputHint = ""): UserWorkflowDraft => ({
  label,
  startInputHint,
  steps,
});

describe("a workflow draft", () => {
  it.each([
    [draft("Into French", [translateInto("fr")]), []],
    [draft("  ", [translateInto("fr")]), ["no-label"]],
    [draft("x".repeat(81), [copy]), ["label-too-long"]],
    [draft("Nothing", []), ["no-steps"]],
    [
      draft(
        "Long",
        Array.from({ length: 21 }, () => copy),
      ),
      ["too-many-steps"],
    ],
    [draft("Newer", [{ executableId: "app:later/summarise", params: {} }]), ["unknown-step"]],
  ])("%o has the problems %o", (given, problems) => {
    expect(draftProblems(given, isUserStepId)).toEqual(problems);
  });
});

const canRun = hasNativeAccountStores && hasNativeClientDatabase;

describe.skipIf(!canRun)("the person's workflows on the real store and engine", () => {
  let stores: NativeAccountStores | undefined;
  let db: NativeClientDatabase | undefined;
  // The run records still being written: the database closes after them.
  let writing: Array<Promise<void>> = [];
  afterEach(async () => {
    await Promise.allSettled(writing);
    writing = [];
    vi.unstubAllGlobals();
    await setUiLanguage("en");
    await stores?.close();
    await db?.close();
    stores = undefined;
    db = undefined;
  });

  async function openSettings(): Promise<KvStoreClient> {
    const settings = new KvStoreClient("settings.json");
    await settings.open();
    return settings;
  }

  function storeOver(settings: KvStoreClient) {
    let ids = 0;
    let clock = 1_000;
    return userWorkflowStore({
      read: () => settings.get(userWorkflowsKey),
      write: (entries) => settings.set(userWorkflowsKey, entries),
      newId: () => `w${++ids}`,
      now: () => (clock += 100),
      knownStep: isUserStepId,
    });
  }

  it("creates, changes and deletes a workflow in the store files, which another window reads as written", async () => {
    stores = await openNativeAccountStores();
    stores.install();
    const settings = await openSettings();
    // An entry this version does not understand (a newer program's) is kept through every write.
    const foreign = { id: "user:newer", label: "From a newer version", nodes: [{ nodeType: "branch" }] };
    await settings.set(userWorkflowsKey, [foreign]);
    const store = storeOver(settings);

    const made = await store.create(draft(" Into French ", [translateInto("fr")], "A sentence in English"));
    expect(made).toMatchObject({ id: "user:w1", label: "Into French", startInputHint: "A sentence in English" });
    const second = await store.create(draft("Copy it", [copy]));
    await expect(store.create(draft("", []))).rejects.toBeInstanceOf(DraftRefusedError);

    const changed = await store.update(made.id, draft("Into German, then copy", [translateInto("de"), copy]));
    expect(changed.createdAtMs).toBe(made.createdAtMs);
    expect(changed.updatedAtMs).toBeGreaterThan(made.updatedAtMs);
    expect(changed.steps.map((step) => [step.nodeId, step.executableId])).toEqual([
      ["step-1", translateStepId],
      ["step-2", copyStepId],
    ]);

    // Another window, opened on the same files after the writes.
    await stores.restart();
    const elsewhere = storeOver(await openSettings());
    expect(elsewhere.list().map((workflow) => [workflow.id, workflow.label])).toEqual([
      ["user:w1", "Into German, then copy"],
      ["user:w2", "Copy it"],
    ]);
    expect(await elsewhere.remove(second.id)).toBe(true);
    expect(await elsewhere.remove(second.id)).toBe(false);
    await expect(elsewhere.update("user:gone", draft("x", [copy]))).rejects.toThrow(/user_workflow_unknown/);
    await stores.restart();
    const stored = (await openSettings()).get<unknown[]>(userWorkflowsKey);
    expect(stored?.[0]).toEqual(foreign);
    expect(stored?.map((entry) => (entry as { id: string }).id)).toEqual(["user:newer", "user:w1"]);
  });

  it("takes a deleted workflow's shortcut and its mark on the capsule with it, and leaves the others", async () => {
    stores = await openNativeAccountStores();
    stores.install();
    const settings = await openSettings();
    const store = storeOver(settings);
    const gone = await store.create(draft("Into French", [translateInto("fr")]));
    const kept = await store.create(draft("Copy it", [copy]));
    await settings.set(shortcutBindingsKey, { translate_selection: "Alt+D", [gone.id]: "Alt+1", [kept.id]: "Alt+2" });
    await settings.set(capsuleHiddenKey, [gone.id, "user:older", kept.id]);

    expect(await store.remove(gone.id)).toBe(true);
    await dropWorkflowLeftovers(settings, gone.id);
    await stores.restart();
    const after = await openSettings();
    expect(after.get(shortcutBindingsKey)).toEqual({ translate_selection: "Alt+D", [kept.id]: "Alt+2" });
    expect(after.get(capsuleHiddenKey)).toEqual(["user:older", kept.id]);

    // Nothing of the workflow left: neither setting is written again.
    const writes = vi.spyOn(after, "set");
    await dropWorkflowLeftovers(after, gone.id);
    expect(writes).not.toHaveBeenCalled();
  });

  interface Translated {
    text?: string;
    failure?: string;
    hold?: boolean;
  }

  async function program(answer: (text: string, targetLang: string) => Translated) {
    stores = await openNativeAccountStores();
    stores.install();
    db = await openNativeClientDatabase();
    const database = db;
    const settings = await openSettings();
    const clipboard: string[] = [];
    const presented: string[] = [];
    const cancelled: string[] = [];
    const degraded: string[] = [];
    const asked: Array<{ refKeys: string[]; targetLang: string; trigger?: string }> = [];
    const landed: Array<Promise<void>> = [];
    writing = landed;
    let services = ["service-a"];
    let ids = 0;
    let clock = 10_000;
    const translation: StepTranslation = {
      ready: async () => true,
      targets: (service) => ({
        refKeys: service === "" ? services : services.filter((s) => s === service),
        oneAfterAnother: false,
      }),
      cancel: (correlationId) => void cancelled.push(correlationId),
      translate: async (request): Promise<EngineAnswer> => {
        asked.push({
          refKeys: request.capabilityInstanceRefKeys,
          targetLang: request.targetLang,
          trigger: request.trigger,
        });
        const given = answer(request.text, request.targetLang);
        if (given.hold) {
          await new Promise<void>((done) => {
            const wait = setInterval(
              () => cancelled.includes(request.correlationId) && (clearInterval(wait), done()),
              5,
            );
          });
          return { kind: "cancelled" };
        }
        const id = request.capabilityInstanceRefKeys[0]!;
        return {
          kind: "completed",
          primarySourceId: given.text ? id : null,
          completionOrder: [id],
          sources: {
            [id]: given.text
              ? { status: "done", results: [{ type: "text", text: given.text }], failure: null }
              : { status: "error", results: [], failure: { message: given.failure ?? "" } },
          },
        };
      },
    };
    // The screenshot controller itself, over a desktop the test plays: the
    // overlay starts, the person's box (or cancel) is the terminal event.
    const screen = {
      text: "Hello from the screen",
      failure: null as unknown,
      overlays: 0,
      released: 0,
      // The pictures a run held, given back as it ended.
      runImages: [] as unknown[],
      kept: [] as Array<{ text: string; workflowSource?: { runId: string; stepPath: string } }>,
    };
    const quiet = () => {};
    const ocrHost: ScreenshotOcrHost = {
      ocrEnabled: () => true,
      notifyDisabled: () => {},
      startOverlay: async (sessionId) => {
        screen.overlays += 1;
        return { status: "started", sessionId, generation: sessionId };
      },
      services: async () => [nativeOcrService({ languages: [{ code: "en-US", label: "English" }] })],
      recognize: async () => (screen.failure ? Promise.reject(screen.failure) : { text: screen.text }),
      detectQr: async () => [],
      show: async () => {
        throw new Error("a workflow's capture is not shown");
      },
      release: async () => void (screen.released += 1),
      historyRetention: () => "unlimited",
      keepInHistory: async (capture) => {
        screen.kept.push({
          text: capture.text,
          ...(capture.workflowSource ? { workflowSource: capture.workflowSource } : {}),
        });
        return "written";
      },
      keepReadingInHistory: async () => "written",
      notifyCaptureFailed: () => {
        throw new Error("a workflow's capture failure is its step's");
      },
      notifyShowFailed: quiet,
      autoCopy: () => true,
      copyText: async () => {
        throw new Error("a workflow's capture is not copied by itself");
      },
      track: quiet,
      newId: () => `capture-${++ids}`,
      now: () => clock,
      log: {
        step: quiet,
        expectedSkip: quiet,
        terminalResult: quiet,
        terminalFailure: quiet,
        unavailable: quiet,
        degraded: quiet,
        safetyRejected: quiet,
      },
    };
    const ocr = new ScreenshotOcrController(ocrHost);
    // The person's box once the overlay is up (or their Escape, or the system's failure).
    const screenEnds = async (status: "success" | "user_cancelled" | "failure") => {
      await vi.waitFor(() => expect(ocr.busy).toBe(true), settles);
      const sessionId = screen.overlays;
      await ocr.onTerminal(
        status === "success"
          ? {
              status,
              sessionId,
              generation: sessionId,
              managedImage: {
                kind: "managed-image",
                assetId: "11111111-2222-4333-8444-555555555555",
                leaseId: "66666666-7777-4888-9999-aaaaaaaaaaaa",
                width: 400,
                height: 60,
                mimeType: "image/bmp",
                byteSize: 96054,
              },
              imageWidth: 400,
              imageHeight: 60,
              segments: [
                {
                  displayId: "windows-monitor-0",
                  sourceImagePixelRect: { x: 0, y: 0, width: 400, height: 60 },
                  outputPixelRect: { x: 0, y: 0, width: 400, height: 60 },
                  scaleFactor: 1,
                },
              ],
            }
          : status === "failure"
            ? { status, sessionId, generation: sessionId, reason: "capture_failed", diagnostic: "frame lost" }
            : { status, sessionId, generation: sessionId },
      );
    };
    const { engine } = recordedWorkflowEngine({
      db: database,
      newId: () => `id-${++ids}`,
      now: () => (clock += 10),
      landed,
      releaseImage: async (handle) => void screen.runImages.push(handle),
    });
    for (const executable of userStepExecutables({
      translate: (request) => translateForStep(translation, request),
      writeClipboard: async (text) => void clipboard.push(text),
      captureScreenText: (workflowSource) => ocr.captureText({ saveHistory: true, workflowSource }),
      captureScreenImage: () => ocr.captureImage(),
      presentPrompt: async (runId) => void presented.push(runId),
      defaultTargetLang: () => "en",
      isLanguageCode: (code): code is string => typeof code === "string" && /^[a-z]{2}$/.test(code),
      logFailure: (line) => void degraded.push(line),
    }))
      engine.registerExecutable(executable);
    const sync = userWorkflowSync(
      engine,
      () => settings.get(userWorkflowsKey),
      (line) => void degraded.push(line),
    );
    settings.subscribe(userWorkflowsKey, () => sync());
    const tracked: Array<[string, Record<string, unknown>]> = [];
    const run = userWorkflowRunner({
      engine: () => engine,
      sync,
      track: (event, props) => void tracked.push([event, props]),
    });
    const runRow = async (runId: string) => {
      await Promise.all(landed);
      const [row] = await database.select<{ status: string; error_text: string | null; output: string | null }>(
        "SELECT status, error_text, json_extract(output_snapshot_json, '$.value') AS output FROM workflow_runs WHERE id = ?",
        [runId],
      );
      const steps = await database.select<{ executable_id: string; status: string; error_text: string | null }>(
        "SELECT executable_id, status, error_text FROM workflow_run_steps WHERE run_id = ? ORDER BY sequence",
        [runId],
      );
      return { ...row, steps };
    };
    const triggerOf = async (runId: string) => {
      await Promise.all(landed);
      const [row] = await database.select<{ trigger: string }>("SELECT trigger FROM workflow_runs WHERE id = ?", [
        runId,
      ]);
      return row?.trigger;
    };
    const rerunOf = async (runId: string) => {
      await Promise.all(landed);
      const [row] = await database.select<{ rerun_of_run_id: string | null }>(
        "SELECT rerun_of_run_id FROM workflow_runs WHERE id = ?",
        [runId],
      );
      return row?.rerun_of_run_id;
    };
    return {
      presented,
      triggerOf,
      rerunOf,
      store: storeOver(settings),
      settings,
      run,
      runRow,
      engine,
      clipboard,
      asked,
      degraded,
      tracked,
      setServices: (next: string[]) => void (services = next),
      screen,
      ocr,
      screenEnds,
    };
  }

  it("runs a stored workflow on the person's text: each step's text goes on to the next, and the run is recorded", async () => {
    const world = await program((text, lang) => ({ text: `${lang}(${text})` }));
    const made = await world.store.create(draft("Into French and copy", [translateInto("fr"), copy]));
    const answer = await world.run({ workflowId: made.id, text: "  Good morning  " });
    expect(answer).toMatchObject({ status: "success", text: "fr(Good morning)" });
    expect(world.clipboard).toEqual(["fr(Good morning)"]);
    expect(world.asked).toEqual([{ refKeys: ["service-a"], targetLang: "fr", trigger: "workflow" }]);
    expect(world.tracked).toEqual([["workflow_executed", { status: "success", step_count: 2, trigger: "manual" }]]);
    const row = await world.runRow((answer as { runId: string }).runId);
    expect(row).toMatchObject({ status: "success", output: "fr(Good morning)" });
    expect(row.steps.map((step) => [step.executable_id, step.status])).toEqual([
      [translateStepId, "success"],
      [copyStepId, "success"],
    ]);

    // Run again from its record: the new run names the one it repeats.
    const again = await world.run({
      workflowId: made.id,
      text: "Good morning",
      rerunOfRunId: (answer as { runId: string }).runId,
    });
    expect(await world.rerunOf((again as { runId: string }).runId)).toBe((answer as { runId: string }).runId);

    // A change takes effect at the next run; a deleted workflow no longer runs.
    await world.store.update(made.id, draft("Into German", [translateInto("de")]));
    await expect(world.run({ workflowId: made.id, text: "Hello" })).resolves.toMatchObject({ text: "de(Hello)" });
    await world.store.remove(made.id);
    await expect(world.run({ workflowId: made.id, text: "Hello" })).rejects.toThrow(/user_workflow_unknown/);
    // The program's own workflows are not the pages' to run.
    await expect(world.run({ workflowId: "app:cursor-lookup", text: "Hello" })).rejects.toThrow(KindedError);
  });

  it("keeps a step's failure in words the pages show in the person's language", async () => {
    const world = await program((text) =>
      text === "refused"
        ? { failure: "Invalid API key" }
        : text === "boom"
          ? { failure: "" }
          : text === "gateway"
            ? { failure: "<html><body><h1>502 Bad Gateway</h1></body></html>" }
            : { text: "ok" },
    );
    const made = await world.store.create(draft("Into French", [translateInto("fr"), copy]));
    const cases: Array<[string, () => void, string]> = [
      // The service's own words, as the Translate section shows them.
      ["refused", () => {}, "The service answered with an error: Invalid API key"],
      // A page of markup is no sentence: the line the Translate section shows instead.
      ["gateway", () => {}, "The service answered with an error."],
      // A service that said nothing of why.
      ["boom", () => {}, "workflows.run.noTranslation"],
      ["anything", () => world.setServices([]), "workflows.run.noServices"],
    ];
    for (const [text, before, error] of cases) {
      before();
      const answer = await world.run({ workflowId: made.id, text });
      expect(answer, text).toMatchObject({ status: "failure", error });
      const row = await world.runRow((answer as { runId: string }).runId);
      expect(row, text).toMatchObject({ status: "failure", error_text: error });
      expect(row.steps, text).toEqual([{ executable_id: translateStepId, status: "failure", error_text: error }]);
    }
    expect(world.clipboard).toEqual([]);
    await setUiLanguage("zh-Hans");
    expect(tKey("workflows.run.noServices")).toBe(t("workflows.run.noServices"));
    expect(t("workflows.run.noServices")).toMatch(/翻译服务/);
    expect(tKey("Invalid API key")).toBe("Invalid API key");

    // A step that names a service no longer set up says so; anything unforeseen is stored as its kind's text.
    world.setServices(["service-b"]);
    const named = await world.store.create(draft("With A", [translateInto("fr", "service-a")]));
    await expect(world.run({ workflowId: named.id, text: "x" })).resolves.toMatchObject({
      error: "workflows.run.serviceGone",
    });
    const failing = userStepExecutables({
      translate: async () => {
        throw new Error("socket hang up");
      },
      writeClipboard: async () => {},
      captureScreenText: async () => ({ kind: "cancelled" }),
      captureScreenImage: async () => ({ kind: "cancelled" }),
      presentPrompt: async () => {},
      defaultTargetLang: () => "en",
      isLanguageCode: (code): code is string => typeof code === "string",
      logFailure: (line, fields) => void world.degraded.push(`${line} ${String(fields.cause)}`),
    })[0]!;
    expect(failing.errorText?.(new Error("socket hang up"))).toBe(failureKindKeys.unexpected);
    expect(world.degraded).toContain("[workflow] a step failed socket hang up");
  });

  it("stops a run the person stops, and leaves out a stored workflow with a step this version does not know", async () => {
    const world = await program(() => ({ hold: true }));
    const made = await world.store.create(draft("Slow", [translateInto("fr")]));
    const stop = new AbortController();
    const running = world.run({ workflowId: made.id, text: "Wait", signal: stop.signal });
    await vi.waitFor(() => expect(world.asked).toHaveLength(1), settles);
    stop.abort();
    const answer = await running;
    expect(answer).toMatchObject({ status: "cancelled" });
    expect((await world.runRow((answer as { runId: string }).runId)).status).toBe("cancelled");
    expect(world.tracked.map(([event]) => event)).toEqual(["workflow_canceled"]);

    await world.settings.set(userWorkflowsKey, [
      ...((world.settings.get(userWorkflowsKey) as unknown[]) ?? []),
      {
        id: "user:later",
        label: "Later",
        nodes: [{ nodeType: "step", nodeId: "s", executableId: "app:later/summarise" }],
      },
    ]);
    expect(world.engine.workflow("user:later")).toBeUndefined();
    expect(world.engine.workflow(made.id)).toBeDefined();
    expect(world.degraded).toContain("[workflow] a stored workflow has a step this program does not know");
  });

  it("runs a workflow on the selected text when its shortcut is pressed, and says what came of it near the pointer", async () => {
    const world = await program((text) =>
      text === "refused" ? { failure: "Invalid API key" } : { text: `fr(${text})` },
    );
    const made = await world.store.create(draft("Into French", [translateInto("fr"), copy]));
    const notices: Array<[string, string]> = [];
    const press = (selection: string, workflowId = made.id) =>
      runWorkflowOnSelection(
        {
          readSelection: async () => selection,
          labelOf: (id) => world.store.list().find((workflow) => workflow.id === id)?.label,
          startsFromScreen: () => false,
          run: world.run,
          notify: async (message, tone) => void notices.push([tone, message]),
          t,
          tKey: (text) => tKey(text),
          degraded: (line) => void world.degraded.push(line),
        },
        workflowId,
        "shortcut",
      );
    const done = await press("  Good   morning ");
    expect(done).toMatchObject({ status: "success", text: "fr(Good   morning)" });
    expect(world.clipboard).toEqual(["fr(Good   morning)"]);
    expect(await world.triggerOf((done as { runId: string }).runId)).toBe("shortcut");
    expect(world.tracked).toEqual([["workflow_executed", { status: "success", step_count: 2, trigger: "shortcut" }]]);
    // A long result is cut to one line of the notice; the run keeps all of it.
    const long = await press("x".repeat(200));
    expect((long as { text: string }).text).toHaveLength(204);
    await press("refused");
    // Nothing selected: nothing runs.
    expect(await press("   ")).toBeNull();
    await setUiLanguage("zh-Hans");
    await press("");
    // A workflow deleted since its shortcut was set does nothing.
    expect(await press("Hello", "user:gone")).toBeNull();
    expect(notices).toEqual([
      ["done", "Into French: fr(Good morning)"],
      ["done", `Into French: fr(${"x".repeat(noticeResultChars - 4)}…`],
      ["failed", "“Into French” did not finish: The service answered with an error: Invalid API key"],
      ["failed", "Select a text first: “Into French” runs on the selected text."],
      ["failed", "请先选中文本：“Into French”会对选中的文本运行。"],
    ]);
    expect(world.asked).toHaveLength(3);

    // The capsule's button: the bus command the capsule sends, the engine's answer read as the page reads it.
    const [busRun] = workflowBusCommands({ engine: () => world.engine, degraded: () => {} }).filter(
      (command) => command.id === "workflow.run",
    );
    const fromCapsule = await runWorkflowOnSelection(
      {
        readSelection: async () => "brown",
        labelOf: () => "Into French",
        startsFromScreen: () => false,
        run: async (request) =>
          answerOfRun(
            await busRun!.run(
              {
                workflowId: request.workflowId,
                input: { type: "text", value: request.text },
                trigger: "capsule",
                origin: "direct",
              },
              { sender: "capsule" },
            ),
          ),
        notify: async (message, tone) => void notices.push([tone, message]),
        t,
        tKey: (text) => tKey(text),
        degraded: () => {},
      },
      made.id,
      "capsule",
    );
    expect(fromCapsule).toMatchObject({ status: "success", text: "fr(brown)" });
    expect(await world.triggerOf((fromCapsule as { runId: string }).runId)).toBe("capsule");
    expect(notices.at(-1)).toEqual(["done", "Into French：fr(brown)"]);
  });

  it("waits for the person to check the text, takes what they send on, and stops or fails as they answer", async () => {
    const world = await program((text, lang) => ({ text: `${lang}(${text})` }));
    const made = await world.store.create(
      draft("Checked", [{ executableId: askTextStepId, params: {} }, translateInto("fr")]),
    );
    const answerWith = async (answer: string | null) => {
      const running = world.run({ workflowId: made.id, text: " Good mornin " });
      // The run waits with its prompt shown, the box holding the text it carries.
      await vi.waitFor(() => expect(world.engine.activePrompt()).not.toBeNull(), settles);
      const prompt = world.engine.activePrompt()!;
      expect(prompt).toMatchObject({ kind: "text", messageKey: "workflows.ask.message", initialText: "Good mornin" });
      expect(world.presented.at(-1)).toBe(prompt.runId);
      if (answer === null) world.engine.prompts.cancel(prompt.promptId);
      else world.engine.prompts.submit(prompt.promptId, answer);
      return running;
    };
    const sent = await answerWith("Good morning");
    expect(sent).toMatchObject({ status: "success", text: "fr(Good morning)" });
    expect(world.asked.at(-1)).toMatchObject({ targetLang: "fr" });
    expect((await world.runRow((sent as { runId: string }).runId)).steps).toEqual([
      { executable_id: askTextStepId, status: "success", error_text: null },
      { executable_id: translateStepId, status: "success", error_text: null },
    ]);
    const stopped = await answerWith(null);
    expect(stopped).toMatchObject({ status: "cancelled" });
    expect((await world.runRow((stopped as { runId: string }).runId)).status).toBe("cancelled");
    const emptied = await answerWith("   ");
    expect(emptied).toMatchObject({ status: "failure", error: "workflows.run.noText" });
    expect(world.asked).toHaveLength(1);
  });

  it("captures the screen region the person selects as the run's picture, given back when the run ends", async () => {
    const world = await program((text, lang) => ({ text: `${lang}(${text})` }));
    const made = await world.store.create(draft("Region picture", [{ executableId: captureRegionStepId, params: {} }]));
    const runOnScreen = async (end: "success" | "user_cancelled" | "failure") => {
      const running = world.run({ workflowId: made.id, text: "" });
      await world.screenEnds(end);
      return running;
    };
    const taken = await runOnScreen("success");
    // The picture's size comes back; nothing is read, kept or copied.
    expect(taken).toMatchObject({ status: "success", text: "", image: { width: 400, height: 60 } });
    expect(world.screen.kept).toEqual([]);
    expect(world.clipboard).toEqual([]);
    expect(world.screen.released).toBe(0);
    // The run held the picture and gave it back as it ended.
    expect(world.screen.runImages).toEqual([
      expect.objectContaining({ kind: "managed-image", width: 400, height: 60 }),
    ]);
    const row = await world.runRow((taken as { runId: string }).runId);
    expect(row.status).toBe("success");
    expect(row.steps).toEqual([{ executable_id: captureRegionStepId, status: "success", error_text: null }]);

    // Escape on the overlay stops the run; a failed capture says so.
    expect(await runOnScreen("user_cancelled")).toMatchObject({ status: "cancelled" });
    expect(await runOnScreen("failure")).toMatchObject({ status: "failure", error: "ocr.screenshot.captureFailed" });
    expect(world.screen.runImages).toHaveLength(1);
  });

  it("reads the text of the screen area the person selects and hands it to the next step, or says why it could not", async () => {
    const world = await program((text, lang) => ({ text: `${lang}(${text})` }));
    const made = await world.store.create(
      draft("Screen into French", [{ executableId: readScreenStepId, params: {} }, translateInto("fr"), copy]),
    );
    const runOnScreen = async (end: "success" | "user_cancelled" | "failure") => {
      // The run needs no text of its own.
      const running = world.run({ workflowId: made.id, text: "" });
      await world.screenEnds(end);
      return running;
    };
    const read = await runOnScreen("success");
    expect(read).toMatchObject({ status: "success", text: "fr(Hello from the screen)" });
    expect(world.clipboard).toEqual(["fr(Hello from the screen)"]);
    expect(world.asked).toEqual([{ refKeys: ["service-a"], targetLang: "fr", trigger: "workflow" }]);
    const row = await world.runRow((read as { runId: string }).runId);
    expect(row).toMatchObject({ status: "success", output: "fr(Hello from the screen)" });
    expect(row.steps.map((step) => [step.executable_id, step.status])).toEqual([
      [readScreenStepId, "success"],
      [translateStepId, "success"],
      [copyStepId, "success"],
    ]);
    expect(world.screen.released).toBe(1);
    // The capture is kept in the OCR history as the run's first step.
    expect(world.screen.kept).toEqual([
      { text: "Hello from the screen", workflowSource: { runId: (read as { runId: string }).runId, stepPath: "0" } },
    ]);

    // Escape on the overlay stops the run; nothing is translated.
    const escaped = await runOnScreen("user_cancelled");
    expect(escaped).toMatchObject({ status: "cancelled" });
    const escapedRow = await world.runRow((escaped as { runId: string }).runId);
    expect(escapedRow.status).toBe("cancelled");
    expect(escapedRow.steps).toEqual([{ executable_id: readScreenStepId, status: "cancelled", error_text: null }]);

    // Each way of finding no text, stored in words the pages show.
    const failures: Array<[string, () => void, "success" | "failure", string]> = [
      ["no text", () => void (world.screen.text = "   "), "success", "ocr.screenshot.noText"],
      ["not captured", () => {}, "failure", "ocr.screenshot.captureFailed"],
      [
        "no language pack",
        () => void (world.screen.failure = { code: "lang_pack_missing", lang: "auto" }),
        "success",
        "ocr.error.langPackMissingSystem",
      ],
      [
        "a pack for one language",
        () => void (world.screen.failure = { code: "lang_pack_missing", lang: "ja" }),
        "success",
        "The system has no OCR language pack for ja.",
      ],
    ];
    for (const [name, before, end, error] of failures) {
      before();
      const answer = await runOnScreen(end);
      expect(answer, name).toMatchObject({ status: "failure", error });
      const failed = await world.runRow((answer as { runId: string }).runId);
      expect(failed.steps, name).toEqual([{ executable_id: readScreenStepId, status: "failure", error_text: error }]);
    }
    expect(world.asked).toHaveLength(1);
    await setUiLanguage("zh-Hans");
    expect(tKey("ocr.screenshot.noText")).toBe(t("ocr.screenshot.noText"));
    expect(t("workflows.step.readScreen")).toBe("读取屏幕上的文字");

    // Another screenshot under way: the step says so and leaves it be.
    world.screen.failure = null;
    world.screen.text = "Second";
    const other = world.ocr.start();
    await vi.waitFor(() => expect(world.ocr.busy).toBe(true), settles);
    await other;
    await expect(world.run({ workflowId: made.id, text: "" })).resolves.toMatchObject({
      status: "failure",
      error: "ocr.error.captureInProgress",
    });

    // Its shortcut reads no selection first: the screen is where its text comes from.
    await world.ocr.onTerminal({
      status: "user_cancelled",
      sessionId: world.screen.overlays,
      generation: world.screen.overlays,
    });
    const notices: string[] = [];
    let selectionRead = false;
    const pressed = runWorkflowOnSelection(
      {
        readSelection: async () => {
          selectionRead = true;
          return "";
        },
        labelOf: () => made.label,
        startsFromScreen: () => true,
        run: world.run,
        notify: async (message) => void notices.push(message),
        t,
        tKey: (text) => tKey(text),
        degraded: () => {},
      },
      made.id,
      "shortcut",
    );
    await world.screenEnds("success");
    expect(await pressed).toMatchObject({ status: "success", text: "fr(Second)" });
    expect(selectionRead).toBe(false);
    expect(notices).toEqual(["Screen into French：fr(Second)"]);
  });
});
