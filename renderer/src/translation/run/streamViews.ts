// What the Translate section shows of a run, folded from its result stream.
import type { StreamEvent } from "./resultStream";
import type { ResultBlock, SourceFailure } from "../types";

export interface TranslationView {
  blocks: ResultBlock[];
  failure: SourceFailure | null;
  // "incomplete": the text shown is only part of the answer.
  status: "idle" | "loading" | "done" | "incomplete" | "error" | "cancelled";
  completeness?: string;
  fromHistory?: boolean;
}

export type TranslationViews = Readonly<Record<string, TranslationView>>;

const loading = (): TranslationView => ({ blocks: [], failure: null, status: "loading" });

function settled(view: TranslationView, status: string): TranslationView["status"] {
  if (status === "loading") return "loading";
  if (status === "error") return "error";
  if (status === "partial") return "incomplete";
  return view.failure ? "error" : view.completeness ? "incomplete" : "done";
}

export function startViews(sourceIds: readonly string[]): TranslationViews {
  return Object.fromEntries(sourceIds.map((id) => [id, loading()]));
}

// A view whose fields are all the same values shows the same.
function sameView(a: TranslationView, b: TranslationView): boolean {
  const keys = Object.keys(a) as Array<keyof TranslationView>;
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
}

// The views after one event; the same object when the event changes none of them.
export function applyStreamEvent(views: TranslationViews, event: StreamEvent): TranslationViews {
  const next: Record<string, TranslationView> = { ...views };
  let changed = false;
  const edit = (id: string, change: (view: TranslationView) => TranslationView) => {
    const before = next[id];
    const after = change(before ?? loading());
    if (before && sameView(before, after)) return;
    next[id] = after;
    changed = true;
  };
  const payload = event.payload;
  if (event.name === "translate:result-batch") {
    for (const item of payload.results as Array<{ sourceId: string; result: ResultBlock; fromHistory: boolean }>) {
      edit(item.sourceId, (view) => {
        const blocks = [...view.blocks];
        const at = blocks.findIndex((block) => block.type === item.result.type);
        if (at >= 0) blocks[at] = item.result;
        else blocks.push(item.result);
        return { ...view, blocks, fromHistory: item.fromHistory || view.fromHistory };
      });
    }
  } else if (event.name === "translate:status-batch") {
    for (const item of payload.statuses as Array<{
      sourceId: string;
      status: string;
      translationCompleteness?: string;
    }>) {
      edit(item.sourceId, (view) => {
        const withCompleteness = item.translationCompleteness
          ? { ...view, completeness: item.translationCompleteness }
          : view;
        return { ...withCompleteness, status: settled(withCompleteness, item.status) };
      });
    }
  } else if (event.name === "translate:result") {
    const item = payload as { sourceId: string; result: ResultBlock; fromHistory?: boolean };
    edit(item.sourceId, (view) => {
      const blocks = [...view.blocks];
      const at = blocks.findIndex((block) => block.type === item.result.type);
      if (at >= 0) blocks[at] = item.result;
      else blocks.push(item.result);
      return { ...view, blocks, fromHistory: item.fromHistory === true || view.fromHistory };
    });
  } else if (event.name === "translate:status") {
    const item = payload as { sourceId: string; status: string; translationCompleteness?: string };
    // A source that starts loading again is being retried: what it showed goes.
    if (item.status === "loading") {
      next[item.sourceId] = loading();
      changed = true;
    } else
      edit(item.sourceId, (view) => ({
        ...view,
        ...(item.translationCompleteness ? { completeness: item.translationCompleteness } : {}),
        status: settled(view, item.status),
      }));
  } else if (event.name === "translate:error") {
    edit(String(payload.sourceId), (view) => ({ ...view, failure: payload.failure as SourceFailure, status: "error" }));
  } else if (event.name === "translate:done") {
    // The final snapshot names what each source ended as: one it does not
    // have, or has still loading, was stopped before it answered.
    // A source the run left out on purpose (routing, filters) is not in it
    // either, and was not stopped: it ends empty, as done.
    const snapshot = payload.snapshot as
      | { sources?: unknown; skipped?: unknown; filtered?: unknown }
      | null
      | undefined;
    const ended =
      snapshot && typeof snapshot === "object" && snapshot.sources && typeof snapshot.sources === "object"
        ? (snapshot.sources as Record<string, { status?: unknown } | undefined>)
        : undefined;
    const leftOut = new Set([...leftOutIds(snapshot?.skipped), ...leftOutIds(snapshot?.filtered)]);
    for (const id of Object.keys(next)) {
      const stopped =
        ended !== undefined && !leftOut.has(id) && (ended[id] === undefined || ended[id]?.status === "loading");
      edit(id, (view) =>
        view.status !== "loading"
          ? view
          : stopped && view.blocks.length === 0
            ? { ...view, status: "cancelled" }
            : { ...view, status: view.failure ? "error" : view.completeness ? "incomplete" : "done" },
      );
    }
  }
  return changed ? next : views;
}

export function cancelViews(views: TranslationViews): TranslationViews {
  return Object.fromEntries(
    Object.entries(views).map(([id, view]) => [
      id,
      view.status === "loading" ? { ...view, status: "cancelled" as const } : view,
    ]),
  );
}

export function blockText(block: ResultBlock): string {
  if (block.type === "text") return String(block.text ?? "");
  if (block.type === "markdown") return String(block.content ?? "");
  return "";
}

// The sources a run's skipped or filtered list names, by their stage ids.
function leftOutIds(entries: unknown): string[] {
  if (!Array.isArray(entries)) return [];
  return (entries as { id?: unknown; capabilityInstanceRefKeys?: unknown }[]).flatMap((entry) =>
    Array.isArray(entry?.capabilityInstanceRefKeys) ? entry.capabilityInstanceRefKeys.map(String) : [String(entry?.id)],
  );
}
