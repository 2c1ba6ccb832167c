// The permission commands in the real program: the capsule's and the panel's
// pages send them over the native bus as their code does, the main window
// answers what each window's notice offers and refuses the others.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { stepLimitMs, testLimitMs } from "./limits";
import { canRunProgram, programPage, startVelquist, type RunningProgram } from "./velquistProgram";

type Reply = { ok: boolean; value?: unknown; error?: string };

// One bus command from the page to the main window, and the main window's reply.
function askMain(page: Page, id: string, args: unknown): Promise<Reply> {
  return page.evaluate(
    async ([command, payload, limitMs]) => {
      const internals = (
        window as unknown as {
          __VELQUIST_INTERNALS__: {
            invoke(cmd: string, args: unknown): Promise<unknown>;
            listen(event: string, handler: (event: { payload: unknown }) => void): Promise<() => Promise<void>>;
          };
        }
      ).__VELQUIST_INTERNALS__;
      const requestId = crypto.randomUUID();
      let unlisten: (() => Promise<void>) | undefined;
      try {
        return await new Promise<Reply>((done) => {
          const timer = setTimeout(() => done({ ok: false, error: "no reply" }), limitMs);
          void internals
            .listen("command-bus", (event) => {
              const message = (event.payload ?? {}) as Record<string, unknown>;
              if (message.id !== "command-bus.reply" || message.requestId !== requestId) return;
              clearTimeout(timer);
              done(message.args as Reply);
            })
            .then((stop) => {
              unlisten = stop;
              return internals.invoke("command_bus_emit", {
                target: "main",
                id: command,
                args: payload,
                requestId,
                operationId: null,
                issuedAtUnixMs: Date.now(),
              });
            })
            .catch((error: unknown) => {
              clearTimeout(timer);
              done({ ok: false, error: `not sent: ${String(error)}` });
            });
        });
      } finally {
        await unlisten?.();
      }
    },
    [id, args, stepLimitMs / 4] as const,
  );
}

const task = {
  cursorLookupInteractionToken: { interactionId: "no-press", revision: 1 },
  taskKey: "cursor-lookup:no-press:1",
};

describe.skipIf(!canRunProgram)("permission commands between the program's windows", () => {
  let program: RunningProgram;
  let stopProgram: (() => Promise<void>) | undefined;

  beforeAll(async () => {
    program = await startVelquist("velquist-permission-bus-", (stop) => (stopProgram = stop));
  }, testLimitMs);

  afterAll(async () => {
    await stopProgram?.();
  }, testLimitMs);

  it(
    "answers the capsule's and the panel's task commands and refuses another window's notice",
    async () => {
      await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', {
        timeout: stepLimitMs,
      });
      const capsule = await programPage(program, "/main-light.html");
      const panel = await programPage(program, "/translation");
      // The main window's bus comes up after its first mount: ask until it answers.
      await expect
        .poll(() => askMain(capsule, "permission.cancelTask", task), { timeout: stepLimitMs, interval: 250 })
        .toEqual({ ok: true, value: { cancelled: false } });
      expect(await askMain(panel, "permission.cancelTask", task)).toEqual({ ok: true, value: { cancelled: false } });
      // No press made this task: the main window ran the commands and refused them as stale.
      const stale = [
        { page: panel, id: "permission.retryPresentation", error: "no longer current" },
        { page: capsule, id: "permission.retryTask", error: "no longer current" },
        {
          page: panel,
          id: "permission.submitTask",
          extra: { at: { x: 10, y: 10 }, recoveries: ["accessibility"] },
          error: "the lookup is no longer the newest",
        },
      ];
      for (const c of stale) {
        const reply = await askMain(c.page, c.id, { ...task, ...c.extra });
        expect(reply.ok, c.id).toBe(false);
        expect(reply.error, c.id).toContain(c.error);
      }
      // Each window runs its own notice's buttons only.
      const refused = [
        { page: capsule, from: "capsule", id: "permission.resolveTranslation" },
        { page: capsule, from: "capsule", id: "permission.resolveMain" },
        { page: capsule, from: "capsule", id: "permission.resolveOcr" },
        { page: panel, from: "translation", id: "permission.resolveCapsule" },
        { page: panel, from: "translation", id: "permission.resolveOcr" },
      ];
      for (const c of refused)
        expect(await askMain(c.page, c.id, { ...task, action: "retry" }), `${c.id} from ${c.from}`).toEqual({
          ok: false,
          error: `bus command ${c.id} is not accepted from ${c.from}`,
          kind: "refused",
        });
    },
    testLimitMs,
  );
});
