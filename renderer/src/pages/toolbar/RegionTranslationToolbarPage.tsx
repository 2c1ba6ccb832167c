import { useCallback, useEffect, useRef, useState } from "react";
import { invoke, listen } from "../../core/bridge";
import { useT } from "../../core/i18n/textCatalogue";
import { log } from "../../core/log";
import { choiceListWidthPx, ToolbarChoiceButton, ToolbarChoiceList } from "./ToolbarChoiceList";
import {
  type Choice,
  type ChoiceName,
  dragRegion,
  type PhysicalRect,
  parseToolbarGeneration,
  type ToolbarSnapshot,
  toolbarFocusLostEvent,
  toolbarSnapshotEvent,
} from "./regionTranslationToolbar";

interface DragStart {
  pointerId: number;
  screenX: number;
  screenY: number;
  region: PhysicalRect;
  moved: PhysicalRect | null;
}

function sendIntent(sessionId: string, intent: string, extra: { value?: string; region?: PhysicalRect } = {}) {
  void invoke("sendRegionTranslationToolbarIntent", { request: { sessionId, intent, ...extra } }).catch(
    (error: unknown) => log.degraded("[region-translation.toolbar.intent] failed:", { error: String(error) }),
  );
}

// The window grows while a choice list is open or a failure is shown: one
// loop at a time asks until the native side confirms the wanted state.
function useExpansion(wanted: boolean) {
  const [direction, setDirection] = useState<"up" | "down" | null>(null);
  // The state the native side last confirmed, for what needs the room.
  const [grown, setGrown] = useState(false);
  const wantedRef = useRef(wanted);
  // The window starts collapsed: nothing is asked until that should change.
  const confirmed = useRef(false);
  const running = useRef(false);
  wantedRef.current = wanted;
  useEffect(() => {
    if (running.current || wanted === confirmed.current) return;
    running.current = true;
    void (async () => {
      try {
        for (;;) {
          const target = wantedRef.current;
          const answer = (await invoke("setRegionTranslationToolbarWindowExpanded", { expanded: target })) as {
            expanded: boolean;
            expansionDirection: "up" | "down" | null;
          };
          confirmed.current = answer.expanded;
          setDirection(answer.expansionDirection);
          setGrown(answer.expanded);
          if (answer.expanded === wantedRef.current) break;
        }
      } catch (error) {
        log.degraded("[region-translation.toolbar.layout] failed:", { error: String(error) });
      } finally {
        running.current = false;
      }
    })();
  }, [wanted]);
  return { direction, grown };
}

// The page's height, which follows the window's a moment after it changes.
function useViewportHeight() {
  const [height, setHeight] = useState(() => window.innerHeight);
  useEffect(() => {
    const onResize = () => setHeight(window.innerHeight);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return height;
}

// Room for a list beside the 40-pixel row.
const grownViewportPx = 120;

// The main window's colours: this page opens no settings of its own.
function applyAppearance(appearance: ToolbarSnapshot["appearance"]): void {
  if (!appearance) return;
  const root = document.documentElement;
  root.dataset.theme = appearance.scheme;
  root.style.colorScheme = appearance.scheme;
  for (const [name, value] of Object.entries(appearance.variables)) root.style.setProperty(name, value);
}

export default function RegionTranslationToolbarPage() {
  const t = useT();
  const [snapshot, setSnapshot] = useState<ToolbarSnapshot | null>(null);
  // The one choice whose list is open, and where its button starts.
  const [openList, setOpenList] = useState<{ name: ChoiceName; left: number } | null>(null);
  const drag = useRef<DragStart | null>(null);
  const sessionId = snapshot?.sessionId;

  useEffect(() => {
    const generation = parseToolbarGeneration(window.location.search);
    if (generation === null) return;
    let unlisten: (() => Promise<void>) | undefined;
    let gone = false;
    void (async () => {
      unlisten = await listen<unknown>(toolbarSnapshotEvent, (event) => {
        const next = event.payload as ToolbarSnapshot;
        if (next && typeof next.sessionId === "string") {
          applyAppearance(next.appearance);
          setSnapshot(next);
        }
      });
      if (gone) return void unlisten();
      try {
        await invoke("reportRegionTranslationToolbarReady", { generation });
      } catch (error) {
        await unlisten();
        log.degraded("[region-translation.toolbar.connect] failed:", { error: String(error) });
      }
    })();
    return () => {
      gone = true;
      void unlisten?.();
    };
  }, []);

  // A new session starts with no list open.
  // biome-ignore lint/correctness/useExhaustiveDependencies: cleared on a new session only
  useEffect(() => setOpenList(null), [sessionId]);

  // A press beside the open list and its button, or Esc, closes the list;
  // so does a press anywhere else on the screen, which takes the foreground
  // the toolbar holds while a list is open (the native side tells).
  const listOpen = openList !== null;
  useEffect(() => {
    if (!listOpen) return;
    let unlisten: (() => Promise<void>) | undefined;
    let gone = false;
    // Heard only once this list has the keys: a loss from before is not its own.
    let taken = false;
    void listen<unknown>(toolbarFocusLostEvent, () => {
      if (taken) setOpenList(null);
    }).then((stop) => {
      if (gone) void stop();
      else unlisten = stop;
    });
    const keys = (focused: boolean) =>
      invoke("setRegionTranslationToolbarKeyboardFocus", { focused }).then(
        () => true,
        (error: unknown) => {
          log.degraded("[region-translation.toolbar.keys] failed:", { error: String(error) });
          return false;
        },
      );
    void keys(true).then((took) => {
      taken = took;
    });
    const onPress = (event: PointerEvent) => {
      const target = event.target as Element | null;
      if (!target?.closest("[data-choice-list], [data-choice]")) setOpenList(null);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpenList(null);
    };
    window.addEventListener("pointerdown", onPress);
    window.addEventListener("keydown", onKey);
    return () => {
      gone = true;
      void unlisten?.();
      window.removeEventListener("pointerdown", onPress);
      window.removeEventListener("keydown", onKey);
      void keys(false);
    };
  }, [listOpen]);

  const expanded = openList !== null || Boolean(snapshot?.failure);
  const { direction, grown } = useExpansion(expanded && snapshot !== null);
  const viewportHeight = useViewportHeight();

  const onPointerDown = useCallback(
    (event: React.PointerEvent<HTMLButtonElement>) => {
      if (!snapshot) return;
      event.currentTarget.setPointerCapture(event.pointerId);
      drag.current = {
        pointerId: event.pointerId,
        screenX: event.screenX,
        screenY: event.screenY,
        region: snapshot.region,
        moved: null,
      };
    },
    [snapshot],
  );
  const onPointerMove = useCallback(
    (event: React.PointerEvent<HTMLButtonElement>) => {
      const start = drag.current;
      if (!start || !snapshot || event.pointerId !== start.pointerId) return;
      const next = dragRegion(
        start.region,
        { x: event.screenX - start.screenX, y: event.screenY - start.screenY },
        snapshot.dpi / 96,
        snapshot.dragThreshold,
        start.moved !== null,
      );
      if (!next) return;
      sendIntent(snapshot.sessionId, start.moved ? "moveUpdate" : "moveStart", { region: next });
      start.moved = next;
    },
    [snapshot],
  );
  const onPointerEnd = useCallback(
    (event: React.PointerEvent<HTMLButtonElement>) => {
      const start = drag.current;
      if (!start || event.pointerId !== start.pointerId) return;
      if (event.currentTarget.hasPointerCapture(event.pointerId))
        event.currentTarget.releasePointerCapture(event.pointerId);
      drag.current = null;
      if (!snapshot) return;
      // A release ends the move where the pointer was let go, which the last
      // move seen may not have reached; a cancel keeps the last move.
      const released =
        event.type === "pointerup"
          ? dragRegion(
              start.region,
              { x: event.screenX - start.screenX, y: event.screenY - start.screenY },
              snapshot.dpi / 96,
              snapshot.dragThreshold,
              start.moved !== null,
            )
          : null;
      const final = released ?? start.moved;
      if (!final) return;
      if (!start.moved) sendIntent(snapshot.sessionId, "moveStart", { region: final });
      sendIntent(snapshot.sessionId, "moveCommit", { region: final });
    },
    [snapshot],
  );

  if (!snapshot) return <div className="h-screen bg-transparent" data-page="toolbar" />;
  const paused = snapshot.activity !== "running";
  const intent = (name: string) => () => sendIntent(snapshot.sessionId, name);
  const button =
    "h-8 shrink-0 rounded-md px-1.5 text-xs font-medium text-ink hover:bg-black/5 focus-visible:outline-none focus-visible:ring-2";
  const intentOf: Record<ChoiceName, string> = {
    ocrService: "selectOcrService",
    ocrLanguage: "selectOcrLanguage",
    translationProvider: "selectTranslationProvider",
    targetLanguage: "selectTargetLanguage",
  };
  const optionsOf: Record<ChoiceName, Choice[]> = {
    ocrService: snapshot.options.ocrServices,
    ocrLanguage: snapshot.options.ocrLanguages,
    translationProvider: snapshot.options.translationProviders,
    targetLanguage: snapshot.options.targetLanguages,
  };
  const chosenOf: Record<ChoiceName, string | null> = {
    ocrService: snapshot.ocrService ?? null,
    ocrLanguage: snapshot.ocrLanguage,
    translationProvider: snapshot.translationProvider ?? null,
    targetLanguage: snapshot.targetLanguage,
  };
  const choice = (name: ChoiceName) =>
    optionsOf[name].length === 0 ? null : (
      <ToolbarChoiceButton
        key={name}
        name={name}
        label={snapshot.labels[name]}
        options={optionsOf[name]}
        value={chosenOf[name]}
        open={openList?.name === name}
        invalid={snapshot.failure?.control === name}
        busy={snapshot.busy[name]}
        onToggle={(left) =>
          setOpenList((open) =>
            open?.name === name
              ? null
              : { name, left: Math.max(0, Math.min(left, window.innerWidth - choiceListWidthPx - 4)) },
          )
        }
      />
    );
  // Drawn once the window and the page have grown for it, where it then stays.
  const list =
    openList && grown && viewportHeight >= grownViewportPx ? (
      <ToolbarChoiceList
        name={openList.name}
        label={snapshot.labels[openList.name]}
        options={optionsOf[openList.name]}
        value={chosenOf[openList.name]}
        left={openList.left}
        onChoose={(value) => {
          setOpenList(null);
          if (value !== chosenOf[openList.name]) sendIntent(snapshot.sessionId, intentOf[openList.name], { value });
        }}
        onOpenLink={(url) =>
          void invoke("openExternalUrl", { url }).catch((error: unknown) =>
            log.degraded("[region-translation.toolbar] the documentation page did not open", error),
          )
        }
      />
    ) : null;
  const row = (
    <div className="flex h-10 items-center gap-0.5 rounded-lg border border-line bg-page px-1 shadow-sm" role="toolbar">
      <button
        type="button"
        className="h-8 w-7 shrink-0 cursor-grab rounded-md text-muted hover:bg-black/5"
        aria-label={snapshot.labels.drag}
        title={snapshot.labels.drag}
        data-action="drag"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerEnd}
        onPointerCancel={onPointerEnd}
      >
        ⠿
      </button>
      {/* Two lines where one is too narrow: the row has no width to spare in every language. */}
      <span
        className="line-clamp-2 min-w-0 flex-1 px-1 text-xs leading-tight break-words"
        title={snapshot.statusLabel}
        data-field="status"
      >
        {snapshot.statusLabel}
      </span>
      {choice("ocrService")}
      {snapshot.ocrLanguage !== null && choice("ocrLanguage")}
      {choice("translationProvider")}
      {choice("targetLanguage")}
      <button
        type="button"
        className={button}
        data-intent={paused ? "resume" : "pause"}
        onClick={intent(paused ? "resume" : "pause")}
      >
        {paused ? snapshot.labels.resume : snapshot.labels.pause}
      </button>
      <button type="button" className={button} data-intent="toggleOriginal" onClick={intent("toggleOriginal")}>
        {snapshot.showOriginal
          ? (snapshot.labels.translation ?? t("feature.regionTranslation.toolbar.translation"))
          : (snapshot.labels.original ?? t("feature.regionTranslation.toolbar.original"))}
      </button>
      <button type="button" className={button} data-intent="reselect" onClick={intent("reselect")}>
        {snapshot.labels.reselect}
      </button>
      <button type="button" className={button} data-intent="close" onClick={intent("close")}>
        {snapshot.labels.close}
      </button>
    </div>
  );
  const failure = snapshot.failure;
  const notice = failure ? (
    <div className="mx-1 rounded-lg border border-line bg-page p-3 text-sm shadow-sm" role="alert">
      <p className="m-0 font-medium">{failure.message}</p>
      <p className="m-0 mt-1 max-h-24 overflow-auto whitespace-pre-wrap text-muted">{failure.detailsText}</p>
      <button
        type="button"
        className={`${button} mt-2`}
        onClick={intent(failure.action === "reselect" ? "reselect" : "resume")}
      >
        {failure.action === "retry"
          ? snapshot.labels.resume
          : failure.action === "reselect"
            ? snapshot.labels.reselect
            : snapshot.labels.settings}
      </button>
    </div>
  ) : null;
  const up = direction === "up";
  return (
    // The window grown for a list or a notice shows the region around them:
    // only the row, the list and the notice draw a background.
    <div
      className={`box-border flex h-screen flex-col gap-1 bg-transparent ${up ? "justify-end" : "justify-start"}`}
      data-page="toolbar"
      data-session={snapshot.sessionId}
    >
      {up && notice}
      {up && list}
      {row}
      {!up && list}
      {!up && notice}
    </div>
  );
}
