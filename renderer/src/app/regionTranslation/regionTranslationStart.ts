// The shortcut "Translate a screen region live": the person drags a box on
// the screenshot overlay (or takes a whole monitor) and that region is
// followed. One session at a time: a second press ends the running one and
// picks anew, and the toolbar's "Pick again" does the same.
import { toast } from "sonner";
import { invoke } from "../../core/bridge";
import { t } from "../../core/i18n/textCatalogue";
import { log } from "../../core/log";
import { readSetting } from "../../core/settingsSchema";
import { selectScreenRegion } from "../screenshotOcr/screenshotOcrRun";
import { endSessionLeftBehind, pageLeftoverHost } from "./regionTranslationLeftovers";
import { type PhysicalRect, type RegionMonitor, RegionTranslationSession } from "./regionTranslationSession";

let running: RegionTranslationSession | null = null;
let leftBehind: Promise<unknown> = Promise.resolve();

// At the main page's start: a session the page ran before it was reloaded
// ends, before any new one begins.
export function endRegionTranslationLeftBehind(): Promise<unknown> {
  leftBehind = endSessionLeftBehind(pageLeftoverHost()).catch((error) =>
    log.degraded("[region-translation.start] ending the session left behind failed:", { error: String(error) }),
  );
  return leftBehind;
}

const inside = (rect: PhysicalRect, x: number, y: number) =>
  x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;

// The monitor that holds the region's centre, else the primary one.
export function monitorOfRegion(region: PhysicalRect, monitors: RegionMonitor[]): RegionMonitor | undefined {
  const x = region.x + Math.floor(region.width / 2);
  const y = region.y + Math.floor(region.height / 2);
  return (
    monitors.find((entry) => inside(entry.bounds, x, y)) ?? monitors.find((entry) => entry.isPrimary) ?? monitors[0]
  );
}

export async function startRegionTranslation(): Promise<void> {
  await leftBehind;
  if (running) await running.close();
  const capability = (await invoke("regionTranslationNativeCapability")) as {
    available: boolean;
    reason: string | null;
    monitors: RegionMonitor[];
  };
  if (!capability.available) {
    log.unavailable("[region-translation.start] unavailable:", { reason: capability.reason });
    return;
  }
  const picked = await selectScreenRegion();
  if (picked.status === "cancelled") {
    log.expectedSkip("[region-translation.start] no region picked");
    return;
  }
  if (picked.status === "failed") {
    log.degraded("[region-translation.start] the region pick failed:", { detail: picked.detail });
    // The cause is for developers and the log; a person reads what to do.
    toast.error(t("regionTranslation.failure.capture"), {
      id: "region-translation-pick-failed",
      description: readSetting("app.developerMode") ? picked.detail : t("regionTranslation.failure.pickAction"),
    });
    return;
  }
  const monitor = monitorOfRegion(picked.region, capability.monitors);
  if (!monitor) return;
  const session = new RegionTranslationSession(picked.region, capability.monitors, monitor, {
    onClosed: () => {
      if (running === session) running = null;
    },
    onReselect: () => void startRegionTranslation(),
  });
  running = session;
  log.lifecycle("[region-translation.start] region picked", {
    sessionId: session.id,
    region: `${picked.region.x},${picked.region.y},${picked.region.width}x${picked.region.height}`,
  });
  await session.start();
}
