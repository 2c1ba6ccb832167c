import { useEffect, useRef, useState } from "react";
import { type Choice, type ChoiceName, initialActiveOption, movedActiveOption } from "./regionTranslationToolbar";

// One of the toolbar's choices as a button showing the chosen option, and,
// while open, its options as a list drawn in the page itself, in the window
// grown to make room for it. While the list is open the toolbar has the
// keys: the arrows, Home and End move among the options, Enter or Space
// picks one, and Esc (handled by the page) closes the list.
export function ToolbarChoiceButton(props: {
  name: ChoiceName;
  label: string;
  options: Choice[];
  value: string | null;
  open: boolean;
  invalid: boolean;
  busy: boolean;
  onToggle: (left: number) => void;
}) {
  const chosen = props.options.find((option) => option.value === props.value);
  return (
    <button
      type="button"
      aria-label={props.label}
      title={props.label}
      aria-haspopup="listbox"
      aria-expanded={props.open}
      aria-invalid={props.invalid}
      aria-busy={props.busy}
      data-choice={props.name}
      data-value={props.value ?? ""}
      className={`flex h-8 min-w-0 max-w-40 shrink items-center gap-1 rounded-md border bg-page px-1.5 text-left text-xs ${
        props.invalid ? "border-red-500" : "border-line"
      } ${props.busy ? "opacity-70" : ""}`}
      onClick={(event) => props.onToggle(event.currentTarget.getBoundingClientRect().left)}
    >
      <span className="min-w-0 flex-1 truncate">{chosen?.label ?? ""}</span>
      <span aria-hidden="true">▾</span>
    </button>
  );
}

export const choiceListWidthPx = 220;

export function ToolbarChoiceList(props: {
  name: ChoiceName;
  label: string;
  options: Choice[];
  value: string | null;
  left: number;
  onChoose: (value: string) => void;
  onOpenLink: (url: string) => void;
}) {
  const { options, onChoose } = props;
  const [active, setActive] = useState(() => initialActiveOption(props.options, props.value));
  const listRef = useRef<HTMLDivElement>(null);
  const activeRef = useRef(active);
  activeRef.current = active;
  useEffect(() => listRef.current?.focus({ preventScroll: true }), []);
  useEffect(() => {
    listRef.current?.querySelector(`[data-option-index="${active}"]`)?.scrollIntoView({ block: "nearest" });
  }, [active]);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const moved = movedActiveOption(options, activeRef.current, event.key);
      if (moved !== null) {
        event.preventDefault();
        setActive(moved);
        return;
      }
      if (event.key !== "Enter" && event.key !== " ") return;
      event.preventDefault();
      const option = options[activeRef.current];
      if (option?.enabled) onChoose(option.value);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [options, onChoose]);
  const optionId = (index: number) => `toolbar-${props.name}-option-${index}`;
  return (
    <div
      ref={listRef}
      role="listbox"
      tabIndex={-1}
      aria-label={props.label}
      aria-activedescendant={active >= 0 ? optionId(active) : undefined}
      data-choice-list={props.name}
      className="max-h-72 overflow-auto rounded-lg border border-line bg-page py-1 shadow-sm outline-none"
      style={{ marginLeft: props.left, width: choiceListWidthPx }}
    >
      {options.map((option, index) => (
        <div key={option.value}>
          <button
            id={optionId(index)}
            type="button"
            tabIndex={-1}
            role="option"
            aria-selected={option.value === props.value}
            aria-disabled={!option.enabled}
            disabled={!option.enabled}
            title={option.hint}
            data-option={option.value}
            data-option-index={index}
            data-active={index === active ? "" : undefined}
            className={`block w-full px-3 py-1 text-left text-xs disabled:cursor-default disabled:text-muted ${
              index === active ? "bg-black/10" : ""
            } ${option.value === props.value ? "font-semibold" : ""}`}
            onPointerMove={() => {
              if (option.enabled && index !== activeRef.current) setActive(index);
            }}
            onClick={() => onChoose(option.value)}
          >
            {option.label}
            {option.hint && <span className="block text-[11px] font-normal text-muted">{option.hint}</span>}
          </button>
          {option.link && (
            <button
              type="button"
              tabIndex={-1}
              data-option-link={option.value}
              className="block w-full px-3 pb-1 text-left text-[11px] text-accent underline"
              onClick={() => props.onOpenLink(option.link!.url)}
            >
              {option.link.label}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
