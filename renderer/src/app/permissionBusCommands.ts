// The main window's permission commands. One recovery task at a time belongs
// to the main window: the window that shows its notice runs the notice's
// buttons, tries the task again, ends it or asks for its notice once more; a
// window that met a refused lookup hands its task over. The OCR window's
// refused screen capture has its own recovery.
import type { BusCommandDefinition } from "../core/bus/commandBus";
import { cursorLookupRecoveryCommand } from "../pages/capsule/cursorLookupFeedback";
import { tokenArgument, type CursorLookupToken } from "../shared/cursorLookupToken";
import type { PermissionRecovery } from "./cursorLookup/cursorLookupRecovery";
import { permissionRecoveryKind } from "./cursorLookup/cursorLookupPress";
import type { CursorTextRecovery } from "./cursorLookup/cursorTextLookup";
import type { CaptureRecoveryAction } from "./ocrBusCommands";

export const permissionResolveCommands = {
  capsule: cursorLookupRecoveryCommand,
  translation: "permission.resolveTranslation",
  main: "permission.resolveMain",
  ocr: "permission.resolveOcr",
} as const;

// The windows that show a cursor lookup's notice.
const noticeWindows = ["capsule", "translation"] as const;

export interface PermissionBusDeps {
  recovery(): PermissionRecovery;
  // Whether a lookup's token is still the main window's newest.
  isCurrent(token: CursorLookupToken): boolean;
  recoverCapture(action: CaptureRecoveryAction): Promise<unknown>;
}

const record = (value: unknown) =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

// {action}: "open_settings" or "retry".
export function captureRecoveryActionOf(args: unknown): CaptureRecoveryAction {
  const action = record(args).action;
  if (action !== "open_settings" && action !== "retry")
    throw new Error(`${permissionResolveCommands.ocr} requires the action "open_settings" or "retry"`);
  return action;
}

const recoveriesOf = (value: unknown): CursorTextRecovery[] | undefined => {
  if (!Array.isArray(value) || value.length < 1 || value.length > 2 || new Set(value).size !== value.length)
    return undefined;
  return value.every((entry) => entry === "accessibility" || entry === "screen_recording")
    ? (value as CursorTextRecovery[])
    : undefined;
};

const pointOf = (value: unknown): { x: number; y: number } | undefined => {
  const { x, y } = record(value);
  return Number.isFinite(x) && Number.isFinite(y) ? { x: x as number, y: y as number } : undefined;
};

// {cursorLookupInteractionToken, taskKey, at {x, y}, recoveries}: the task of a lookup
// whose press is still the newest becomes the main window's and its notice shows.
function submitTask(deps: PermissionBusDeps, args: unknown): { submitted: true } {
  const command = "permission.submitTask";
  const value = record(args);
  const token = tokenArgument(value, command);
  const recoveries = recoveriesOf(value.recoveries);
  const at = pointOf(value.at);
  if (typeof value.taskKey !== "string" || value.taskKey === "" || !recoveries || !at)
    throw new Error(`${command} requires a taskKey, the point {x, y} and one or two recoveries`);
  if (!deps.isCurrent(token)) throw new Error(`${command}: the lookup is no longer the newest`);
  deps.recovery().start({
    kind: permissionRecoveryKind(recoveries),
    instanceKey: value.taskKey,
    token,
    recoveries,
    at,
    isCurrent: () => deps.isCurrent(token),
  });
  return { submitted: true };
}

export function permissionBusCommands(deps: PermissionBusDeps): BusCommandDefinition[] {
  const resolve = (id: string, senders: readonly string[]): BusCommandDefinition => ({
    id,
    senders,
    effect: "external",
    descriptionKey: `commands.${id}`,
    run: (args) => deps.recovery().act(args, id),
  });
  return [
    resolve(permissionResolveCommands.capsule, ["capsule"]),
    resolve(permissionResolveCommands.translation, ["translation"]),
    // The main window's own notices: no other window runs them.
    resolve(permissionResolveCommands.main, []),
    {
      id: permissionResolveCommands.ocr,
      senders: ["ocr"],
      effect: "external",
      descriptionKey: `commands.${permissionResolveCommands.ocr}`,
      run: (args) => deps.recoverCapture(captureRecoveryActionOf(args)),
    },
    {
      id: "permission.retryTask",
      senders: noticeWindows,
      effect: "external",
      descriptionKey: "commands.permission.retryTask",
      run: (args) => deps.recovery().act({ ...record(args), action: "retry" }, "permission.retryTask"),
    },
    {
      id: "permission.cancelTask",
      senders: noticeWindows,
      effect: "write",
      descriptionKey: "commands.permission.cancelTask",
      run: (args) => deps.recovery().cancel(args),
    },
    {
      id: "permission.retryPresentation",
      senders: noticeWindows,
      descriptionKey: "commands.permission.retryPresentation",
      run: (args) => deps.recovery().present(args),
    },
    {
      id: "permission.submitTask",
      senders: noticeWindows,
      effect: "write",
      descriptionKey: "commands.permission.submitTask",
      run: (args) => submitTask(deps, args),
    },
  ];
}
