// Handing text to the translation panel over the window bus. The panel's
// window may have just been made, so its bus is asked until it answers.
import { busTimeoutText, type CommandBus } from "../core/bus/commandBus";
import { log } from "../core/log";

export const panelFragmentCommand = "translate.panel.acceptCapturedFragment";
const stageCommand = "translate.panel.stagePanelSessionHandoff";

const attempts = 40;
const attemptTimeoutMs = 500;
const retryDelayMs = 250;
const commitTimeoutMs = 30_000;

// Asks the panel until it answers; undefined when it never did.
async function askPanel<T>(bus: CommandBus, id: string, args: unknown): Promise<T | undefined> {
  for (let attempt = 0; attempt < attempts; attempt += 1) {
    try {
      return await bus.execute<T>(id, args, { target: "translation", timeoutMs: attemptTimeoutMs });
    } catch {
      await new Promise((done) => setTimeout(done, retryDelayMs));
    }
  }
  return undefined;
}

// Resolves once the panel took the fragment; logs and resolves when it never did.
export async function handTextToPanel(
  bus: CommandBus,
  fragment: Record<string, unknown> & { id: string; text: string },
): Promise<boolean> {
  if ((await askPanel(bus, panelFragmentCommand, fragment)) !== undefined) return true;
  log.degraded("[translation-panel] the panel did not take the text", { fragment: fragment.id });
  return false;
}

function rollBack(
  bus: CommandBus,
  handoffId: string,
  subject: { fragment: string } | { lease: string },
): Promise<void> {
  return bus
    .execute(
      "translate.panel.rollbackPanelSessionHandoff",
      { handoffId },
      { target: "translation", timeoutMs: attemptTimeoutMs * 4 },
    )
    .then(
      () => {},
      (rollback: unknown) => log.degraded("[translation-panel] the handover was not rolled back", subject, rollback),
    );
}

// A handover the panel stages and then commits; one that fails on the way
// is rolled back, so the panel never shows half of it. With `opened`, the
// staging runs while the panel's window opens and the commit waits for it:
// a window that did not open takes nothing. The first staging names its
// handover, so the commit follows it on the bus without waiting for its
// answer (what a window sends arrives in the order sent).
async function commitHandover(
  bus: CommandBus,
  staging: Record<string, unknown>,
  subject: { fragment: string } | { lease: string },
  opened?: Promise<boolean>,
): Promise<boolean> {
  const handoffId = crypto.randomUUID();
  const staged = bus
    .execute<{ handoffId?: string }>(
      stageCommand,
      { ...staging, handoffId },
      { target: "translation", timeoutMs: attemptTimeoutMs },
    )
    .then(
      (answer) => answer?.handoffId === handoffId,
      () => false,
    );
  if (opened && !(await opened)) {
    if (await staged) await rollBack(bus, handoffId, subject);
    return false;
  }
  const committing = commit(bus, handoffId);
  if (await staged) return settleCommit(bus, committing, handoffId, subject);
  // The panel did not answer the first staging (its window may have just
  // been made): the commit behind it found nothing or never arrived. Once
  // it has ended, or after a while, the same handover is asked again, in
  // turn; a panel that committed it meanwhile answers so, and takes it once.
  const committedAnyway = await Promise.race([
    committing.then(
      () => true,
      () => false,
    ),
    new Promise<false>((done) => setTimeout(() => done(false), attemptTimeoutMs * 4)),
  ]);
  if (committedAnyway) return true;
  const again = await askPanel<{ handoffId?: string; committed?: boolean }>(bus, stageCommand, {
    ...staging,
    handoffId,
  });
  if (again?.handoffId !== handoffId) {
    log.degraded("[translation-panel] the panel did not stage the handover", subject);
    return false;
  }
  if (again.committed === true) return true;
  return settleCommit(bus, commit(bus, handoffId), handoffId, subject);
}

// The commit refuses a handover the panel no longer holds (one round trip
// less than asking first). It may ask the handing window back (a lease, a
// takeover): a long cap, never none.
function commit(bus: CommandBus, handoffId: string): Promise<unknown> {
  return bus.execute(
    "translate.panel.commitPanelSessionHandoff",
    { handoffId },
    { target: "translation", timeoutMs: commitTimeoutMs },
  );
}

async function settleCommit(
  bus: CommandBus,
  committing: Promise<unknown>,
  handoffId: string,
  subject: { fragment: string } | { lease: string },
): Promise<boolean> {
  try {
    await committing;
    return true;
  } catch (error) {
    log.degraded("[translation-panel] the handover was not committed", subject, error);
    await rollBack(bus, handoffId, subject);
    return false;
  }
}

// The capsule's text: the panel shows it and tells the capsule it took it over.
// `opened`: whether the panel's window opened (see commitHandover).
export function handOverToPanel(
  bus: CommandBus,
  handover: {
    fragment: { id: string; text: string };
    takeover: { diagnosticId: string; inputSequence: number | null } | null;
  },
  opened?: Promise<boolean>,
): Promise<boolean> {
  return commitHandover(
    bus,
    { kind: "fragment", fragment: handover.fragment, takeover: handover.takeover },
    { fragment: handover.fragment.id },
    opened,
  );
}

// The mini panel's run as it stands: the panel shows it, then closes the mini panel.
export function handMiniRunToPanel(bus: CommandBus, leaseId: string, live: unknown): Promise<boolean> {
  return commitHandover(bus, { kind: "mini-live", leaseId, live }, { lease: leaseId });
}

// The capsule window's mini panel, asked the same way: its window may be
// new, so only a call nobody answered is asked again.
export async function handToCapsuleMini(
  bus: CommandBus,
  request: Record<string, unknown>,
  signal?: AbortSignal,
): Promise<unknown> {
  const timeoutMs = attemptTimeoutMs * 4;
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await bus.execute("capsule.mini.present", request, {
        target: "capsule",
        timeoutMs,
        ...(signal ? { signal } : {}),
      });
    } catch (error) {
      const unanswered =
        error instanceof Error && error.message === busTimeoutText("capsule.mini.present", "capsule", timeoutMs);
      if (!unanswered || attempt >= attempts / 4 || signal?.aborted) throw error;
      await new Promise((done) => setTimeout(done, retryDelayMs));
    }
  }
}
