import { Compartment, EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { minimalSetup } from "codemirror";
import { useEffect, useRef } from "react";

// A multi-line text field of extension settings (prompt templates and the
// like) on CodeMirror: undo history, wrapped lines, the same look as the
// other fields. Controlled: `value` wins whenever it differs from the text.
// Its label and height follow the props too (a label changes with the language).
function lookOf(label: string | undefined, rows: number): Extension {
  return [
    EditorView.contentAttributes.of({
      "aria-multiline": "true",
      ...(label ? { "aria-label": label } : {}),
    }),
    EditorView.theme({
      "&": { fontSize: "13px", backgroundColor: "transparent" },
      "&.cm-focused": { outline: "none" },
      ".cm-content": {
        fontFamily: "ui-monospace, SFMono-Regular, Menlo, Consolas, monospace",
        minHeight: `${rows * 1.5}em`,
        padding: "4px 0",
      },
    }),
  ];
}

export function CodeEditor(props: {
  name: string;
  value: string;
  rows: number;
  disabled?: boolean;
  invalid?: boolean;
  label?: string;
  onChange: (value: string) => void;
}) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const editable = useRef(new Compartment());
  const look = useRef(new Compartment());
  const onChange = useRef(props.onChange);
  onChange.current = props.onChange;

  // biome-ignore lint/correctness/useExhaustiveDependencies: the editor is made once from the first props; later ones arrive through the effects below
  useEffect(() => {
    if (!host.current) return;
    const created = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: props.value,
        extensions: [
          minimalSetup,
          EditorView.lineWrapping,
          editable.current.of(EditorView.editable.of(props.disabled !== true)),
          look.current.of(lookOf(props.label, props.rows)),
          EditorView.updateListener.of((update) => {
            if (update.docChanged) onChange.current(update.state.doc.toString());
          }),
        ],
      }),
    });
    view.current = created;
    return () => {
      created.destroy();
      view.current = null;
    };
  }, []);

  useEffect(() => {
    const current = view.current;
    if (!current || current.state.doc.toString() === props.value) return;
    current.dispatch({ changes: { from: 0, to: current.state.doc.length, insert: props.value } });
  }, [props.value]);

  useEffect(() => {
    view.current?.dispatch({ effects: editable.current.reconfigure(EditorView.editable.of(props.disabled !== true)) });
  }, [props.disabled]);

  useEffect(() => {
    view.current?.dispatch({ effects: look.current.reconfigure(lookOf(props.label, props.rows)) });
  }, [props.label, props.rows]);

  return (
    <div
      ref={host}
      data-code-editor={props.name}
      aria-invalid={props.invalid ? true : undefined}
      className={`rounded-md border border-line bg-card px-2 focus-within:border-accent ${props.disabled ? "bg-line/40 text-muted" : ""} ${props.invalid ? "border-bad" : ""}`}
    />
  );
}
