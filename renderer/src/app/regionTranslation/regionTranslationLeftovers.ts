// What a live region session holds on the native side (the overlay over the
// region, the toolbar beside it, the region's frame history and the lease on
// its accepted frame and on the frame it is reading) outlives the main page
// that runs the session. The page keeps the running session's id and those
// frames' handles in its session storage, which a reload of the page keeps, so the page that loads after a
// reload ends what the session left instead of leaving a translation no one
// updates and a toolbar whose buttons no one hears.
import { type CommandKey, invoke } from "../../core/bridge";
import { log } from "../../core/log";
import { isManagedImageHandle, type ManagedImageHandle } from "../../core/managedImages";

export interface RunningSessionRecord {
  sessionId: string;
  // The accepted frame, drawn by the overlay.
  image: ManagedImageHandle | null;
  // The frame captured and still being read or translated, if any.
  reading?: ManagedImageHandle | null;
}

export interface LeftoverHost {
  storage: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
  invoke: (command: CommandKey, args?: Record<string, unknown>) => Promise<unknown>;
}

export const runningSessionKey = "velquist.regionTranslation.runningSession";

const pageStorage = (): LeftoverHost["storage"] => {
  try {
    return typeof sessionStorage === "undefined" ? null : sessionStorage;
  } catch {
    return null;
  }
};

export const pageLeftoverHost = (): LeftoverHost => ({ storage: pageStorage(), invoke: (c, a) => invoke(c, a) });

export function rememberRunningSession(host: LeftoverHost, record: RunningSessionRecord): void {
  try {
    host.storage?.setItem(runningSessionKey, JSON.stringify(record));
  } catch {
    // A full or refused storage only costs the clean-up after a reload.
  }
}

export function readRunningSession(host: LeftoverHost): RunningSessionRecord | null {
  let text: string | null = null;
  try {
    text = host.storage?.getItem(runningSessionKey) ?? null;
  } catch {
    return null;
  }
  if (text === null) return null;
  try {
    const value = JSON.parse(text) as Record<string, unknown>;
    if (typeof value.sessionId !== "string" || value.sessionId === "") return null;
    return {
      sessionId: value.sessionId,
      image: isManagedImageHandle(value.image) ? value.image : null,
      reading: isManagedImageHandle(value.reading) ? value.reading : null,
    };
  } catch {
    return null;
  }
}

export function forgetRunningSession(host: LeftoverHost, sessionId: string): void {
  if (readRunningSession(host)?.sessionId !== sessionId) return;
  try {
    host.storage?.removeItem(runningSessionKey);
  } catch {
    // Nothing kept, nothing to end.
  }
}

// The native parts of a session, ended in the order that leaves nothing
// drawn: the toolbar first (hidden, then destroyed), the region's history,
// then the overlay, whose stop also gives back the last frame it kept.
export async function endNativeSessionParts(
  host: LeftoverHost,
  sessionId: string,
  options: { toolbarShown: boolean },
): Promise<void> {
  if (options.toolbarShown) await host.invoke("hideRegionTranslationToolbarWindow").catch(() => undefined);
  await host
    .invoke("destroyRegionTranslationToolbarWindow")
    .catch((error) => log.degraded("[region-translation.toolbar] destroy failed:", { error: String(error) }));
  await host.invoke("resetRegionTranslationFrameHistory", { sessionId }).catch(() => undefined);
  await host
    .invoke("shutdownRegionTranslationOverlay")
    .catch((error) => log.degraded("[region-translation.overlay] shutdown failed:", { error: String(error) }));
}

// Ends the session a reloaded page left, once; true when there was one.
export async function endSessionLeftBehind(host: LeftoverHost): Promise<boolean> {
  const left = readRunningSession(host);
  if (!left) return false;
  log.lifecycle("[region-translation.start] ending the session the page left before it was reloaded", {
    sessionId: left.sessionId,
  });
  await endNativeSessionParts(host, left.sessionId, { toolbarShown: true });
  for (const handle of [left.image, left.reading]) {
    if (handle) await host.invoke("releaseManagedImage", { handle }).catch(() => undefined);
  }
  forgetRunningSession(host, left.sessionId);
  return true;
}
