// Where a dialog puts the keyboard when it opens: on the element marked
// `data-dialog-focus` (a text box gets the caret after its text, so the
// person edits at once), else the dialog's own first control.
export const dialogFocusAttribute = "data-dialog-focus";

interface Focusable {
  focus(options?: { preventScroll?: boolean }): void;
}

interface TextBox extends Focusable {
  value: string;
  setSelectionRange(start: number, end: number): void;
}

const isTextBox = (element: Focusable): element is TextBox =>
  typeof (element as Partial<TextBox>).value === "string" &&
  typeof (element as Partial<TextBox>).setSelectionRange === "function";

// True when the marked element took the focus.
export function focusMarked(container: { querySelector(selector: string): unknown } | null): boolean {
  const target = container?.querySelector(`[${dialogFocusAttribute}]`) as Focusable | null | undefined;
  if (!target) return false;
  target.focus({ preventScroll: true });
  if (isTextBox(target)) target.setSelectionRange(target.value.length, target.value.length);
  return true;
}
