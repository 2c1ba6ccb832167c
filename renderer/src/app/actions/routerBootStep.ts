// The main window's router install as a start-up step. Without its router the
// window cannot take the tray's or the menu's actions, so a failure replaces
// the page as a start-up failure does.
import { timedStep } from "../../core/startupTiming";

export interface RouterBootHost {
  degraded(line: string, error: unknown): void;
  showPreMountFailure(stage: string, cause: unknown): void;
}

export async function installRouterAtBoot(install: () => Promise<unknown>, host: RouterBootHost): Promise<void> {
  await timedStep("application-actions:install", install).catch((error: unknown) => {
    host.degraded("[application-action] failed to initialize router", error);
    host.showPreMountFailure("application-actions-install", error);
  });
}
