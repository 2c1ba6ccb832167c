import type { Choice, ChoiceName } from "./regionTranslationToolbar";

// One of the toolbar's choices as a button showing the chosen option, and,
// while open, its options as a list drawn in the page itself: the toolbar
// takes no keyboard focus and its window is grown to make room for the
// list, so a person picks with the pointer from what the page shows.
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
      className={`flex h-8 min-w-0 max-w-36 flex-1 items-center gap-1 rounded-md border bg-page px-2 text-left text-xs ${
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
}) {
  return (
    <div
      role="listbox"
      aria-label={props.label}
      data-choice-list={props.name}
      className="max-h-72 overflow-auto rounded-lg border border-line bg-page py-1 shadow-sm"
      style={{ marginLeft: props.left, width: choiceListWidthPx }}
    >
      {props.options.map((option) => (
        <button
          key={option.value}
          type="button"
          role="option"
          aria-selected={option.value === props.value}
          aria-disabled={!option.enabled}
          disabled={!option.enabled}
          title={option.hint}
          data-option={option.value}
          className={`block w-full px-3 py-1 text-left text-xs hover:bg-black/5 disabled:cursor-default disabled:text-muted ${
            option.value === props.value ? "font-semibold" : ""
          }`}
          onClick={() => props.onChoose(option.value)}
        >
          {option.label}
          {option.hint && <span className="block text-[11px] font-normal text-muted">{option.hint}</span>}
        </button>
      ))}
    </div>
  );
}
