// Native command names the renderer may invoke (snake_case, as the native
// router registers them): every command of the program's command table,
// written by the build from the table itself. The command map derives its
// keys from this list.
import { nativeCommandNames } from "./nativeCommandNames.generated";

export { nativeCommandNames };

export type NativeCommandName = (typeof nativeCommandNames)[number];

// Keys the renderer knows that have no native command; invoking them fails
// with the router's unknown-command error.
export const unbackedCommandNames = [
  "debug_capsule_trigger",
  "restore_tray_status_item_focus",
  "show_cursor_lookup_source_development_notification",
] as const;
