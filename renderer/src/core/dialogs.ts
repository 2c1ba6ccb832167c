// The system's dialogs through the shell's dialog service: message boxes
// (with their ask and confirm forms, which answer with the button the user
// chose) and the open and save file dialogs. A cancelled file dialog is null.
import { invokePlugin } from "./bridge";

export type MessageKind = "info" | "warning" | "error";
export type MessageButtons = "Ok" | "OkCancel" | "YesNo" | "YesNoCancel";
export type MessageAnswer = "Ok" | "Cancel" | "Yes" | "No";

export interface MessageOptions {
  // The box's caption; the application's name when left out.
  title?: string;
  kind?: MessageKind;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface SaveOptions {
  title?: string;
  // A folder, or a file name with or without its folder.
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface OpenOptions {
  filters?: FileFilter[];
  multiple?: boolean;
}

export function showMessageBox(
  text: string,
  buttons: MessageButtons,
  options: MessageOptions = {},
): Promise<MessageAnswer> {
  return invokePlugin<MessageAnswer>("plugin:dialog|message", { message: text, buttons, ...options });
}

export async function message(text: string, options: MessageOptions = {}): Promise<void> {
  await showMessageBox(text, "Ok", options);
}

// Yes or No: true for Yes.
export async function ask(text: string, options: MessageOptions = {}): Promise<boolean> {
  return (await showMessageBox(text, "YesNo", options)) === "Yes";
}

// OK or Cancel: true for OK.
export async function confirm(text: string, options: MessageOptions = {}): Promise<boolean> {
  return (await showMessageBox(text, "OkCancel", options)) === "Ok";
}

export async function save(options: SaveOptions = {}): Promise<string | null> {
  const chosen = await invokePlugin<unknown>("plugin:dialog|save", { options });
  return typeof chosen === "string" ? chosen : null;
}

export async function open(options: OpenOptions = {}): Promise<string | string[] | null> {
  const picked = await invokePlugin<unknown>("plugin:dialog|open", { options });
  if (typeof picked === "string") return picked;
  if (Array.isArray(picked)) return picked.filter((entry): entry is string => typeof entry === "string");
  return null;
}
