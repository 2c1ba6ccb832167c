import { useEffect, useRef, useState } from "react";
import { getMainExtensionRuntime } from "../../shared/mainExtensionRuntime";
import type { ResultBlock } from "../../translation/types";
import { translateText, translatorServices, type TranslationView, type TranslatorService } from "./translateRunner";
import { TranslatorSettings } from "./TranslatorSettings";

const languages: Array<[string, string]> = [
  ["en", "English"], ["zh", "Chinese"], ["ja", "Japanese"], ["ko", "Korean"], ["fr", "French"],
  ["de", "German"], ["es", "Spanish"], ["it", "Italian"], ["pt", "Portuguese"], ["ru", "Russian"],
];

function blockText(block: ResultBlock): string {
  if (block.type === "text") return String(block.text ?? "");
  if (block.type === "markdown") return String(block.content ?? "");
  return "";
}

const idle: TranslationView = { blocks: [], failure: null, status: "idle" };

// Text in, the chosen service's streamed translation out.
export default function TranslateSection() {
  const [text, setText] = useState("");
  const [source, setSource] = useState("auto");
  const [target, setTarget] = useState("zh");
  const [services, setServices] = useState<TranslatorService[]>([]);
  const [serviceRef, setServiceRef] = useState("");
  const [view, setView] = useState<TranslationView>(idle);
  const [ready, setReady] = useState(false);
  const current = useRef<AbortController | null>(null);

  const refreshServices = () => {
    const list = translatorServices();
    setServices(list);
    setServiceRef((chosen) => (list.some((service) => service.refKey === chosen) ? chosen : list[0]?.refKey ?? ""));
  };

  useEffect(() => {
    const started = getMainExtensionRuntime();
    if (!started) return;
    let live = true;
    void started.bootstrap.finally(() => {
      if (!live) return;
      setReady(true);
      refreshServices();
    });
    return () => {
      live = false;
      current.current?.abort();
    };
  }, []);

  const translate = () => {
    // A new request cancels the one still running.
    current.current?.abort();
    const controller = new AbortController();
    current.current = controller;
    if (!serviceRef) return setView({ ...idle, status: "error", failure: { message: "Configure a translation service first." } });
    translateText({ text, sourceLang: source === "auto" ? null : source, targetLang: target, refKey: serviceRef }, controller.signal, (next) => {
      if (current.current === controller) setView(next);
    }).catch((error: unknown) => {
      if (current.current !== controller || controller.signal.aborted) return;
      setView({ blocks: [], status: "error", failure: { message: error instanceof Error ? error.message : String(error) } });
    });
  };

  const output = view.blocks.map(blockText).filter((part) => part !== "").join("\n\n");
  const busy = view.status === "loading";

  return (
    <>
      <h1>Translate</h1>
      <div className="vq-translate">
        <section className="vq-card vq-form" aria-label="Translation">
          <div className="vq-row">
            <label>
              From
              <select name="source" value={source} onChange={(event) => setSource(event.target.value)}>
                <option value="auto">Detect</option>
                {languages.map(([code, name]) => <option key={code} value={code}>{name}</option>)}
              </select>
            </label>
            <label>
              To
              <select name="target" value={target} onChange={(event) => setTarget(event.target.value)}>
                {languages.map(([code, name]) => <option key={code} value={code}>{name}</option>)}
              </select>
            </label>
            <label className="vq-grow">
              Service
              <select name="service" value={serviceRef} onChange={(event) => setServiceRef(event.target.value)} disabled={services.length === 0}>
                {services.length === 0 && <option value="">{ready ? "No service configured" : "Starting…"}</option>}
                {services.map((service) => <option key={service.refKey} value={service.refKey}>{service.name}</option>)}
              </select>
            </label>
          </div>
          <textarea name="text" rows={6} placeholder="Type or paste text to translate" value={text} onChange={(event) => setText(event.target.value)} />
          <div className="vq-row">
            <button type="button" data-action="translate" disabled={text.trim() === "" || !ready} onClick={translate}>
              Translate
            </button>
            {busy && <span className="vq-muted" role="status">Translating…</span>}
          </div>
          {view.failure && (
            <p className="vq-error" role="alert" data-field="translation-error">
              {view.failure.message}
              {view.failure.details ? ` — ${view.failure.details}` : ""}
            </p>
          )}
          <output className="vq-output" aria-live="polite" data-field="translation" data-status={view.status}>
            {output}
          </output>
        </section>
        <TranslatorSettings onSaved={refreshServices} />
      </div>
    </>
  );
}
