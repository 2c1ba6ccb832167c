// What the translation panel shows: the text, its languages and the results
// it was handed (a restored history record, for now), as one small store the
// panel's bus commands write and its page reads.
import { create } from "zustand";
import { type CursorLookupToken, isToken } from "../../shared/cursorLookupToken";
import { emptySession, type PanelSession } from "./panelSessions";

export interface PanelResult {
  readonly serviceLabel: string;
  readonly status: "done" | "partial" | "error";
  readonly text: string;
}

export interface CursorLookupScopes {
  readonly scope: "word" | "sentence";
  readonly scopes: readonly ("word" | "sentence")[];
  readonly token: CursorLookupToken;
}

export interface PanelState {
  text: string;
  sourceLang: string | null;
  targetLang: string | null;
  results: PanelResult[];
  restored: boolean;
  // The newest text handed over by the capsule, run once by the page.
  // fromCursorLookup: read under the pointer, so the OCR window can take it;
  // with the scope it was read in, the scopes its press found and the press's
  // token, so the panel can switch it to the other scope.
  captured: {
    key: string;
    text: string;
    fromCursorLookup?: boolean;
    lookupScope?: CursorLookupScopes;
  } | null;
  // What the panel shows now; its runs start from it.
  session: PanelSession;
  show(entry: { text: string; sourceLang: string | null; targetLang: string | null; results: PanelResult[] }): void;
}

export const usePanel = create<PanelState>()((set) => ({
  text: "",
  sourceLang: null,
  targetLang: null,
  results: [],
  restored: false,
  captured: null,
  session: emptySession("initial"),
  show: (entry) => set({ ...entry, restored: true }),
}));

// A new text or run in the panel: a record restored from history before it
// is no longer what the panel is about.
export function showPanelSession(session: PanelSession): void {
  usePanel.setState({ session, restored: false });
}

interface StoredService {
  capabilityDisplayLabel?: unknown;
  status?: unknown;
  resultText?: unknown;
  failure?: unknown;
}

function resultOf(service: StoredService): PanelResult {
  const status = service.status === "error" || service.status === "partial" ? service.status : "done";
  const failure = (service.failure as { message?: unknown } | null)?.message;
  const text =
    status === "error"
      ? typeof failure === "string"
        ? failure
        : ""
      : typeof service.resultText === "string"
        ? service.resultText
        : "";
  return {
    serviceLabel: typeof service.capabilityDisplayLabel === "string" ? service.capabilityDisplayLabel : "",
    status,
    text,
  };
}

const textOr = (value: unknown, fallback: string | null) =>
  typeof value === "string" && value !== "" ? value : fallback;

// A translation summary: the stored result is the panel's only source.
export function applyRestoredEntry(args: unknown): void {
  const entry = (args ?? {}) as Record<string, unknown>;
  usePanel.getState().show({
    text: textOr(entry.sourceText, "")!,
    sourceLang: textOr(entry.sourceLang, null),
    targetLang: textOr(entry.targetLang, null),
    results: [resultOf(entry)],
  });
}

// A card: every service's current result.
export function applyRestoredCard(args: unknown): void {
  const card = (args ?? {}) as Record<string, unknown>;
  const services = Array.isArray(card.services) ? (card.services as StoredService[]) : [];
  usePanel.getState().show({
    text: textOr(card.sourceText, "")!,
    sourceLang: textOr(card.sourceLang, null),
    targetLang: textOr(card.targetLang, null),
    results: services.map(resultOf),
  });
}

export function panelSnapshot(): {
  text: string;
  sourceLang: string | null;
  targetLang: string | null;
  resultCount: number;
  restored: boolean;
} {
  const state = usePanel.getState();
  return {
    text: state.text,
    sourceLang: state.sourceLang,
    targetLang: state.targetLang,
    resultCount: state.results.length,
    restored: state.restored,
  };
}

// A selection the capsule hands over: {id, text}. The same id twice is one run.
export function acceptCapturedFragment(args: unknown): { accepted: boolean } {
  const fragment = (args ?? {}) as Record<string, unknown>;
  const text = typeof fragment.text === "string" ? fragment.text : "";
  const key = typeof fragment.id === "string" && fragment.id !== "" ? fragment.id : crypto.randomUUID();
  if (text.trim() === "") return { accepted: false };
  const fromCursorLookup = fragment.source === "cursor-lookup";
  const lookupScope = fromCursorLookup ? lookupScopeOf(fragment) : undefined;
  if (usePanel.getState().captured?.key !== key)
    usePanel.setState({
      captured: {
        key,
        text,
        ...(fromCursorLookup ? { fromCursorLookup } : {}),
        ...(lookupScope ? { lookupScope } : {}),
      },
    });
  return { accepted: true };
}

const scopeNames = ["word", "sentence"] as const;
const isScope = (value: unknown): value is "word" | "sentence" => value === "word" || value === "sentence";

function lookupScopeOf(fragment: Record<string, unknown>): CursorLookupScopes | undefined {
  const { cursorLookupScope: scope, cursorLookupScopes: scopes, cursorLookupInteractionToken: token } = fragment;
  if (!isScope(scope) || !Array.isArray(scopes) || !isToken(token)) return undefined;
  return { scope, scopes: scopeNames.filter((name) => scopes.includes(name)), token };
}
