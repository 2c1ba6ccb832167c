// Bounds the home page's preload in time. Inside the shell the native side
// holds the deadline (its command answers after 15 s); without the shell a
// local timer does. The first of the preload and the deadline decides.
import { hasShellBridge, invoke } from "./bridge";

export const homePreloadDeadlineMs = 15000;

export class HomePreloadTimeoutError extends Error {
  constructor(label: string) {
    super(`home preload deadline reached: ${label}`);
    this.name = "HomePreloadTimeoutError";
  }
}

export interface HomePreloadDeadline {
  // Settles when the deadline is reached; `cancel` lets it go unanswered.
  reached: Promise<void>;
  cancel(): void;
}

function defaultDeadline(): HomePreloadDeadline {
  if (hasShellBridge()) {
    // Nothing to cancel: the late answer is ignored.
    return { reached: invoke("awaitHomePreloadDeadline").then(() => undefined), cancel: () => {} };
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const reached = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, homePreloadDeadlineMs);
  });
  return { reached, cancel: () => clearTimeout(timer) };
}

export function guardHomePreload<T>(
  preload: Promise<T>,
  label: string,
  deadline: () => HomePreloadDeadline = defaultDeadline,
): Promise<T> {
  const started = deadline();
  const timedOut = started.reached.then(() => {
    throw new HomePreloadTimeoutError(label);
  });
  return Promise.race([preload, timedOut]).finally(() => started.cancel());
}
