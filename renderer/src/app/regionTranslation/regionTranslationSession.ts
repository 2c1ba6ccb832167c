// One live region translation, driven from the main window: frames of the
// region are captured every few hundred milliseconds; a frame that matches
// the accepted one costs nothing more; a changed one is read by the native
// OCR engine, translated by the user's translation service, and drawn over
// the region by the native overlay; the toolbar beside it shows the session
// and sends back pause, resume, close and the other intents.
import { emit, invoke, listen, type Unlisten } from "../../core/bridge";
import { log } from "../../core/log";
import type { ManagedImageHandle } from "../../core/managedImages";
import { releaseManagedImage } from "../../core/managedImages";
import { t } from "../../core/i18n/textCatalogue";
import { readSetting } from "../../core/settingsSchema";
import { appearanceOf } from "../appearance";
import { settingsStore } from "../../core/stores";
import { defaultSetRouting, translateText, translatorServices } from "../../pages/translate/translateRunner";
import { useNavigation } from "../../shared/navigationStore";
import type { SourceFailure } from "../../translation/types";
import {
  type ChoiceName,
  chooseFromIntent,
  type FailureKind,
  nativeOcrService,
  automaticOcrLanguage,
  type SessionChoices,
  type ToolbarFailure,
  type ToolbarOptions,
  toolbarFailure,
  toolbarOptions,
} from "./regionTranslationChoices";
import { paragraphsOf } from "./regionTranslationBlocks";
import {
  endNativeSessionParts,
  forgetRunningSession,
  type LeftoverHost,
  pageLeftoverHost,
  rememberRunningSession,
} from "./regionTranslationLeftovers";

export interface PhysicalRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface RegionMonitor {
  id: string;
  bounds: PhysicalRect;
  workArea: PhysicalRect;
  isPrimary: boolean;
  dpi: number;
}

interface FrameCapture {
  frameId: string;
  image: ManagedImageHandle;
  similarityToAccepted: number | null;
}

interface OcrRegion {
  text: string;
  bbox: { x: number; y: number; width: number; height: number };
}

interface Block {
  id: string;
  text: string;
  sourceText: string;
  rect: PhysicalRect;
}

interface Placement {
  sessionId: string;
  rect: PhysicalRect;
  dpi: number;
  dragThreshold: { x: number; y: number };
}

// A frame this close to the accepted one shows the same text.
const unchangedSimilarity = 0.98;
const framePeriodMs = 300;
function currentAppearance() {
  const systemDark =
    typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
  return appearanceOf(readSetting("app.colorTheme"), readSetting("app.themeMode"), systemDark, 1);
}

const toolbarSnapshotEvent = "region-translation:toolbar-snapshot";
const intentEvent = "region-translation:intent";
const toolbarHostFailedEvent = "region-translation:toolbar-host-failed";

const record = (value: unknown) =>
  typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};

// The native OCR reads a frame whose shorter side is under 60 pixels from a
// copy enlarged up to three times, and answers in that copy's pixels.
export function ocrUpscaleFactor(width: number, height: number): number {
  const shorter = Math.min(width, height);
  if (shorter <= 0 || shorter >= 60) return 1;
  return Math.min(3, Math.ceil(60 / shorter));
}

function unionOf(boxes: OcrRegion["bbox"][]): PhysicalRect {
  const left = Math.floor(Math.min(...boxes.map((box) => box.x)));
  const top = Math.floor(Math.min(...boxes.map((box) => box.y)));
  const right = Math.ceil(Math.max(...boxes.map((box) => box.x + box.width)));
  const bottom = Math.ceil(Math.max(...boxes.map((box) => box.y + box.height)));
  return { x: left, y: top, width: Math.max(1, right - left), height: Math.max(1, bottom - top) };
}

// A failure of one step of a frame, told to the person by its kind.
class FrameFailure extends Error {
  constructor(
    readonly kind: FailureKind,
    cause: unknown,
    // The translation service's own failure, when it gave one.
    readonly serviceFailure: SourceFailure | null = null,
  ) {
    super(cause instanceof Error ? cause.message : typeof cause === "string" ? cause : JSON.stringify(cause));
  }
}

async function step<T>(kind: FailureKind, run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (error) {
    throw error instanceof FrameFailure ? error : new FrameFailure(kind, error);
  }
}

// The session's first choices: the system's text recognition with the
// profile's languages, the default set's first service, the default target.
function firstChoices(): SessionChoices {
  const target = settingsStore.get<unknown>("translation.defaultTargetLang");
  return {
    ocrService: nativeOcrService,
    ocrLanguage: automaticOcrLanguage,
    translationProvider: defaultSetRouting().refKeys[0] ?? translatorServices()[0]?.refKey ?? "",
    targetLanguage: typeof target === "string" && target !== "" ? target : "en",
  };
}

async function installedOcrLanguages(): Promise<{ code: string; label: string }[]> {
  try {
    const answer = record(await invoke("nativeOcrSupportedLanguages"));
    const languages = Array.isArray(answer.languages) ? answer.languages : [];
    return languages.flatMap((entry) => {
      const language = record(entry);
      return typeof language.code === "string" && typeof language.label === "string"
        ? [{ code: language.code, label: language.label }]
        : [];
    });
  } catch (error) {
    log.degraded("[region-translation.session] recognition languages unavailable:", { error: String(error) });
    return [];
  }
}

// The translation of one text through the chosen service into the chosen language.
async function translated(text: string, refKey: string, target: string): Promise<string> {
  let result = "";
  let failure: unknown = null;
  let seen = "";
  await translateText({ text, sourceLang: null, targetLang: target, refKey }, new AbortController().signal, (view) => {
    const block = view.blocks.find((entry) => entry.type === "text" || entry.type === "markdown");
    const content = block?.text ?? block?.content;
    if (typeof content === "string") result = content;
    if (view.failure) failure = view.failure;
    seen = `${view.status}:${view.blocks.map((entry) => entry.type).join(",")}`;
  });
  if (result.trim() === "")
    throw new FrameFailure(
      "translate",
      `the translation failed (${seen} via ${refKey}): ${JSON.stringify(failure)}`,
      failure as SourceFailure | null,
    );
  return result.trim();
}

export class RegionTranslationSession {
  readonly id = crypto.randomUUID();
  private revision = 0;
  private state: "running" | "paused" = "running";
  private showOriginal = false;
  private accepted: FrameCapture | null = null;
  // The frame captured and not yet accepted or given back.
  private reading: FrameCapture | null = null;
  private blocks: Block[] = [];
  private timer: ReturnType<typeof setTimeout> | undefined;
  private busy = false;
  private closed = false;
  private unlisten: Unlisten | undefined;
  private unlistenHostFailure: Unlisten | undefined;
  private rebuildingToolbar = false;
  private placement: Placement | null = null;
  private toolbarShown = false;
  private choices: SessionChoices = firstChoices();
  private options: ToolbarOptions = toolbarOptions({ translators: [], ocrLanguages: [], t });
  private failure: ToolbarFailure | null = null;
  // The choice whose effect the next frame shows.
  private busyChoice: ChoiceName | null = null;
  private readonly leftovers: LeftoverHost = pageLeftoverHost();

  constructor(
    private region: PhysicalRect,
    private readonly monitors: RegionMonitor[],
    private readonly monitor: RegionMonitor,
    private readonly ends: { onClosed: () => void; onReselect: () => void },
  ) {}

  async start(): Promise<void> {
    this.noteRunning();
    this.options = toolbarOptions({
      translators: translatorServices(),
      ocrLanguages: await installedOcrLanguages(),
      t,
    });
    this.unlisten = await listen<unknown>(intentEvent, (event) => void this.onIntent(record(event.payload)));
    this.unlistenHostFailure = await listen<unknown>(toolbarHostFailedEvent, () => void this.rebuildToolbar());
    try {
      await invoke("ensureRegionTranslationToolbarWindow");
    } catch (error) {
      log.degraded("[region-translation.toolbar] ensure failed:", { error: String(error) });
    }
    this.schedule(0);
  }

  // What a reload of the page must end: this session and its accepted frame's lease.
  private noteRunning(): void {
    if (this.closed) return;
    rememberRunningSession(this.leftovers, {
      sessionId: this.id,
      image: this.accepted?.image ?? null,
      reading: this.reading?.image ?? null,
    });
  }

  // The toolbar's host failed (its page's process ended, its window went or
  // its layout failed): the next ensure builds it anew, and the session shows
  // it again where it was.
  private async rebuildToolbar(): Promise<void> {
    if (this.closed || this.rebuildingToolbar) return;
    this.rebuildingToolbar = true;
    this.toolbarShown = false;
    try {
      await invoke("ensureRegionTranslationToolbarWindow");
      log.lifecycle("[region-translation.toolbar] rebuilt after its host failed", { sessionId: this.id });
      await this.pushOverlay();
    } catch (error) {
      log.degraded("[region-translation.toolbar] rebuild failed:", { error: String(error) });
    } finally {
      this.rebuildingToolbar = false;
    }
  }

  private schedule(delayMs: number): void {
    if (this.closed || this.state !== "running" || this.failure) return;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.tick(), delayMs);
  }

  private async tick(): Promise<void> {
    if (this.busy || this.closed || this.state !== "running" || this.failure) return;
    this.busy = true;
    try {
      await this.followFrame();
    } catch (error) {
      log.degraded("[region-translation.session] frame failed:", { error: String(error) });
      // The session waits for the person: retry, pick again or settings.
      const failed = error instanceof FrameFailure ? error : new FrameFailure("capture", error);
      this.failure = toolbarFailure(
        failed.kind,
        failed.message,
        readSetting("app.developerMode"),
        t,
        failed.serviceFailure,
      );
      this.busyChoice = null;
      // The region shows its own text again, not a translation of what it held before.
      this.blocks = [];
      // Through the overlay's update, so a first frame's failure brings the toolbar too.
      await this.pushOverlay().catch(() => undefined);
    } finally {
      this.busy = false;
      this.schedule(framePeriodMs);
    }
  }

  private async followFrame(): Promise<void> {
    const frame = record(
      await step("capture", () =>
        invoke("captureRegionTranslationFrame", {
          request: {
            sessionId: this.id,
            revision: ++this.revision,
            region: this.region,
            acceptedFrameId: this.accepted?.frameId ?? null,
          },
        }),
      ),
    ) as unknown as FrameCapture;
    try {
      await this.readFrame(frame);
    } catch (error) {
      await releaseManagedImage(frame.image).catch(() => undefined);
      throw error;
    } finally {
      if (this.reading === frame) {
        this.reading = null;
        this.noteRunning();
      }
    }
  }

  private async readFrame(frame: FrameCapture): Promise<void> {
    const choices = this.choices;
    if (this.accepted && frame.similarityToAccepted !== null && frame.similarityToAccepted >= unchangedSimilarity) {
      await releaseManagedImage(frame.image).catch(() => undefined);
      return;
    }
    // A reload of the page while this frame is read gives it back too.
    this.reading = frame;
    this.noteRunning();
    const ocr = record(
      await step("recognize", () =>
        invoke("nativeOcr", {
          handle: frame.image,
          lang: choices.ocrLanguage,
          cjkLatinSpace: true,
          useNativeTextJoin: false,
        }),
      ),
    );
    const factor = ocrUpscaleFactor(this.region.width, this.region.height);
    // Only lines that read as words: the edges of windows read as stray marks.
    const read = ((Array.isArray(ocr.regions) ? ocr.regions : []) as OcrRegion[]).filter((region) =>
      /[\p{L}\p{N}]{2,}/u.test(region.text),
    );
    const regions = read.map((region) => ({
      text: region.text,
      bbox: {
        x: region.bbox.x / factor,
        y: region.bbox.y / factor,
        width: region.bbox.width / factor,
        height: region.bbox.height / factor,
      },
    }));
    const sourceText = regions
      .map((region) => region.text)
      .join("\n")
      .trim();
    log.lifecycle("[region-translation.session] recognized", {
      sessionId: this.id,
      revision: this.revision,
      characters: sourceText.length,
      lines: regions.length,
      ocrLanguage: choices.ocrLanguage,
    });
    let blocks: Block[] = [];
    if (sourceText !== "" && !this.closed) {
      const refKey = choices.translationProvider;
      if (refKey === "") throw new FrameFailure("no-translator", "no translation service is set up");
      // Each paragraph translated on its own and drawn where it was read.
      blocks = await Promise.all(
        paragraphsOf(regions).map(async (lines, index) => {
          const text = lines
            .map((line) => line.text)
            .join("\n")
            .trim();
          return {
            id: `block-${this.revision}-${index}`,
            text: await step("translate", () => translated(text, refKey, choices.targetLanguage)),
            sourceText: text,
            rect: unionOf(lines.map((line) => line.bbox)),
          };
        }),
      );
      log.lifecycle("[region-translation.session] translated", {
        sessionId: this.id,
        revision: this.revision,
        service: refKey,
        targetLanguage: choices.targetLanguage,
        blocks: blocks.length,
        characters: blocks.reduce((sum, block) => sum + block.text.length, 0),
      });
    }
    // Closed meanwhile, or read with choices since changed: the next frame is read anew.
    if (this.closed || this.choices !== choices) {
      await releaseManagedImage(frame.image).catch(() => undefined);
      return;
    }
    const previous = this.accepted;
    this.accepted = frame;
    this.reading = null;
    this.noteRunning();
    this.blocks = blocks;
    this.busyChoice = null;
    await this.pushOverlay();
    if (previous) await releaseManagedImage(previous.image).catch(() => undefined);
  }

  // The services set up since the session began, and one of them chosen
  // when the chosen one is gone.
  private refreshTranslators(): void {
    const translationProviders = toolbarOptions({
      translators: translatorServices(),
      ocrLanguages: [],
      t,
    }).translationProviders;
    this.options = { ...this.options, translationProviders };
    if (!translationProviders.some((option) => option.value === this.choices.translationProvider))
      this.choices = { ...this.choices, translationProvider: firstChoices().translationProvider };
  }

  private snapshot() {
    const accepted = this.accepted;
    const blocks = accepted
      ? this.blocks.map((block) => ({
          ...block,
          appearance: { background: [255, 255, 255], textTone: "dark" },
          sourceFrame: { id: accepted.frameId, image: accepted.image },
        }))
      : [];
    return {
      activeSessionId: this.id,
      activeSessionIds: [this.id],
      monitors: this.monitors,
      sessions: [
        {
          sessionId: this.id,
          monitorId: this.monitor.id,
          region: this.region,
          revision: this.revision,
          activity: blocks.length > 0 ? "ready" : "empty",
          state: this.state,
          showOriginal: this.showOriginal,
          blocks,
        },
      ],
    };
  }

  private async pushOverlay(): Promise<void> {
    if (this.closed) return;
    const result = record(await invoke("updateRegionTranslationOverlay", { snapshot: this.snapshot() }));
    const placement = result.toolbarPlacement as Placement | null;
    this.placement = placement ?? null;
    if (placement) {
      try {
        await invoke("showRegionTranslationToolbarWindow", { rect: placement.rect });
        this.toolbarShown = true;
      } catch (error) {
        log.degraded("[region-translation.toolbar] show failed:", { error: String(error) });
      }
    }
    await this.publishToolbar();
  }

  private async publishToolbar(): Promise<void> {
    if (!this.placement || this.closed) return;
    const paused = this.state === "paused";
    await emit(toolbarSnapshotEvent, {
      sessionId: this.id,
      region: this.region,
      dpi: this.placement.dpi,
      dragThreshold: this.placement.dragThreshold,
      activity: paused ? "paused" : "running",
      showOriginal: this.showOriginal,
      statusLabel: paused
        ? t("regionTranslation.status.paused")
        : this.blocks.length > 0
          ? t("regionTranslation.status.translating")
          : t("regionTranslation.status.waiting"),
      ocrService: this.choices.ocrService,
      ocrLanguage: this.choices.ocrLanguage,
      translationProvider: this.choices.translationProvider === "" ? null : this.choices.translationProvider,
      targetLanguage: this.choices.targetLanguage,
      options: this.options,
      busy: {
        ocrService: this.busyChoice === "ocrService",
        ocrLanguage: this.busyChoice === "ocrLanguage",
        translationProvider: this.busyChoice === "translationProvider",
        targetLanguage: this.busyChoice === "targetLanguage",
      },
      labels: {
        drag: t("regionTranslation.toolbar.drag"),
        ocrService: t("regionTranslation.toolbar.ocrService"),
        ocrLanguage: t("regionTranslation.toolbar.ocrLanguage"),
        translationProvider: t("regionTranslation.toolbar.translationProvider"),
        targetLanguage: t("regionTranslation.toolbar.targetLanguage"),
        pause: t("regionTranslation.toolbar.pause"),
        resume: t("regionTranslation.toolbar.resume"),
        reselect: t("regionTranslation.toolbar.reselect"),
        close: t("regionTranslation.toolbar.close"),
        settings: t("regionTranslation.toolbar.settings"),
        original: t("feature.regionTranslation.toolbar.original"),
        translation: t("feature.regionTranslation.toolbar.translation"),
      },
      // The toolbar's page opens no stores: it takes the main window's colours with its texts.
      appearance: currentAppearance(),
      failure: this.failure,
    }).catch(() => undefined);
  }

  private async onIntent(payload: Record<string, unknown>): Promise<void> {
    if (payload.sessionId !== this.id || this.closed) return;
    switch (payload.intent) {
      case "pause":
        this.state = "paused";
        clearTimeout(this.timer);
        await this.pushOverlay().catch(() => undefined);
        return;
      case "resume": {
        // The notice's settings button: the services open in the main window
        // and the session waits, paused, for the person to resume.
        if (this.failure?.action === "settings") {
          this.failure = null;
          this.state = "paused";
          clearTimeout(this.timer);
          useNavigation.getState().open("translate", "services");
          await invoke("showMainWindow", { intent: "in_app_action" }).catch(() => undefined);
          await this.pushOverlay().catch(() => undefined);
          return;
        }
        if (this.state === "running" && !this.failure) return;
        this.refreshTranslators();
        this.state = "running";
        this.failure = null;
        await this.pushOverlay().catch(() => undefined);
        this.schedule(0);
        return;
      }
      case "selectOcrService":
      case "selectOcrLanguage":
      case "selectTranslationProvider":
      case "selectTargetLanguage": {
        const chosen = chooseFromIntent(this.choices, this.options, payload.intent, payload.value);
        if (!chosen) return;
        this.choices = chosen;
        this.busyChoice =
          payload.intent === "selectOcrService"
            ? "ocrService"
            : payload.intent === "selectOcrLanguage"
              ? "ocrLanguage"
              : payload.intent === "selectTranslationProvider"
                ? "translationProvider"
                : "targetLanguage";
        // The next frame is read and translated anew with the new choice.
        const stale = this.accepted;
        this.accepted = null;
        this.noteRunning();
        this.failure = null;
        await this.publishToolbar();
        if (stale) await releaseManagedImage(stale.image).catch(() => undefined);
        this.schedule(0);
        return;
      }
      case "toggleOriginal":
        this.showOriginal = !this.showOriginal;
        await this.pushOverlay().catch(() => undefined);
        return;
      case "moveCommit": {
        const region = record(payload.region);
        if (typeof region.x !== "number" || typeof region.y !== "number") return;
        this.region = { ...this.region, x: region.x, y: region.y };
        await invoke("resetRegionTranslationFrameHistory", { sessionId: this.id }).catch(() => undefined);
        const stale = this.accepted;
        this.accepted = null;
        this.noteRunning();
        this.blocks = [];
        await this.pushOverlay().catch(() => undefined);
        if (stale) await releaseManagedImage(stale.image).catch(() => undefined);
        this.schedule(0);
        return;
      }
      case "close":
        await this.close();
        return;
      case "reselect":
        await this.close();
        this.ends.onReselect();
        return;
      default:
        return;
    }
  }

  async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    clearTimeout(this.timer);
    await this.unlisten?.().catch(() => undefined);
    await this.unlistenHostFailure?.().catch(() => undefined);
    while (this.rebuildingToolbar) await new Promise((done) => setTimeout(done, 20));
    while (this.busy) await new Promise((done) => setTimeout(done, 20));
    await endNativeSessionParts(this.leftovers, this.id, { toolbarShown: this.toolbarShown });
    if (this.accepted) await releaseManagedImage(this.accepted.image).catch(() => undefined);
    this.accepted = null;
    forgetRunningSession(this.leftovers, this.id);
    this.ends.onClosed();
  }
}
