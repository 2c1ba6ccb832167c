// The renderer's shortcut manager: it registers the user's global shortcuts
// through the native guard (one channel each), keeps them in step with the
// setting and the person's workflows, and runs a shortcut's action or
// workflow when an admitted press arrives, telling the native side what it
// observed.
import {
  type BindingTarget,
  opensTranslationPanel,
  readShortcutBindings,
  readWorkflowShortcuts,
  shortcutActions,
} from "../../shared/shortcutBindings";

// One message of a shortcut's channel (a press or its release).
export interface ShortcutEvent {
  shortcut?: string;
  id?: number;
  state?: string;
  diagnosticId?: string;
  desktopCursorInfo?: unknown;
}

export interface ShortcutActivation {
  readonly shortcut: string;
  readonly id: number;
  readonly diagnosticId: string | null;
  readonly desktopCursorInfo: unknown;
}

export interface ShortcutHost {
  read(): unknown;
  // The ids of the person's workflows now: a binding of one that is gone is not registered.
  workflowIds(): readonly string[];
  // Told when either changes.
  subscribe(listener: () => void): void;
  // Whether the program's own shortcut recorder has the keyboard, and its changes.
  recording(): boolean;
  onRecording(listener: () => void): void;
  // Registers the shortcut; resolves with its removal.
  register(
    shortcut: string,
    translationPanelIntent: boolean,
    onEvent: (event: ShortcutEvent) => void,
  ): Promise<() => Promise<void>>;
  observe(report: {
    activationGeneration: number;
    diagnosticId: string;
    nativeObserved: boolean;
    translationPanelIntent: boolean;
  }): Promise<unknown>;
  run(target: BindingTarget, activation: ShortcutActivation): Promise<void>;
  // Drops the registrations an earlier document of the window left: a reload
  // keeps them natively, but their channels went with that document.
  clearEarlier(): Promise<void>;
  degraded(line: string, error?: unknown): void;
}

export interface ShortcutManager {
  install(): Promise<void>;
  // The shortcuts registered now, by action or workflow.
  registered(): ReadonlyMap<BindingTarget, string>;
}

export function createShortcutManager(host: ShortcutHost): ShortcutManager {
  const removals = new Map<BindingTarget, { shortcut: string; remove: () => Promise<void> }>();
  let generation = 0;
  let syncing: Promise<void> = Promise.resolve();

  const activate = (action: BindingTarget, event: ShortcutEvent) => {
    if (event.state !== "Pressed" || typeof event.shortcut !== "string" || typeof event.id !== "number") return;
    generation += 1;
    const diagnosticId = typeof event.diagnosticId === "string" ? event.diagnosticId : "";
    const panel = opensTranslationPanel(action);
    void host
      .observe({ activationGeneration: generation, diagnosticId, nativeObserved: true, translationPanelIntent: panel })
      .catch((error: unknown) =>
        host.degraded(`[shortcuts] activation not reported diagnosticId=${diagnosticId}`, error),
      );
    void host
      .run(action, {
        shortcut: event.shortcut,
        id: event.id,
        diagnosticId: diagnosticId || null,
        desktopCursorInfo: event.desktopCursorInfo ?? null,
      })
      .catch((error: unknown) => host.degraded(`[shortcuts] ${action} failed diagnosticId=${diagnosticId}`, error));
  };

  // One change at a time; a shortcut moved to another action is removed first.
  const sync = () => {
    syncing = syncing.then(async () => {
      const stored = host.read();
      const actions = readShortcutBindings(stored);
      const wanted = new Map<BindingTarget, string | null>([
        ...shortcutActions.map((action): [BindingTarget, string | null] => [action, actions[action]]),
        ...readWorkflowShortcuts(stored, host.workflowIds()),
      ]);
      const recording = host.recording();
      for (const [action, current] of [...removals]) {
        if (!recording && wanted.get(action) === current.shortcut) continue;
        removals.delete(action);
        await current
          .remove()
          .catch((error: unknown) => host.degraded(`[shortcuts] ${current.shortcut} not removed`, error));
      }
      for (const [action, shortcut] of wanted) {
        if (recording || shortcut === null || removals.has(action)) continue;
        try {
          const remove = await host.register(shortcut, opensTranslationPanel(action), (event) =>
            activate(action, event),
          );
          removals.set(action, { shortcut, remove });
        } catch (error) {
          host.degraded(`[shortcuts] ${shortcut} for ${action} not registered`, error);
        }
      }
    });
    return syncing;
  };

  return {
    install: async () => {
      await host
        .clearEarlier()
        .catch((error: unknown) => host.degraded("[shortcuts] an earlier page's shortcuts not cleared", error));
      host.subscribe(() => void sync());
      host.onRecording(() => void sync());
      await sync();
    },
    registered: () => new Map([...removals].map(([action, entry]) => [action, entry.shortcut])),
  };
}
