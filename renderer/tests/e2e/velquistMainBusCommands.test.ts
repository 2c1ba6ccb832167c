// The main window's commands for the other windows in the real program: the
// capsule's and the panel's pages send them over the native bus as their code
// does. The main window answers what each window's permission notice offers
// and refuses the others, and lends a site's icon, fetched once, to the window
// that holds its lease.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { stepLimitMs, testLimitMs } from "./limits";
import { png } from "./pngImages";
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

describe.skipIf(!canRunProgram)("the main window's commands for the program's other windows", () => {
  let program: RunningProgram;
  let stopProgram: (() => Promise<void>) | undefined;
  // A web site on this machine with an icon; every fetch of it is counted.
  let site: Server;
  let siteBase = "";
  const iconFetches: string[] = [];
  const icon = png(16, 16, [200, 40, 40]);

  beforeAll(async () => {
    site = createServer((request, response) => {
      iconFetches.push(request.url ?? "");
      response.writeHead(200, { "Content-Type": "image/png", "Content-Length": icon.length });
      response.end(icon);
    });
    await new Promise<void>((done) => site.listen(0, "127.0.0.1", done));
    siteBase = `http://127.0.0.1:${(site.address() as AddressInfo).port}`;
    program = await startVelquist("velquist-main-bus-", (stop) => (stopProgram = stop));
  }, testLimitMs);

  afterAll(async () => {
    await stopProgram?.();
    await new Promise((done) => site?.close(done));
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

  it(
    "lends a site's icon to the window that holds its lease, fetched again only once a window could not show it",
    async () => {
      await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', {
        timeout: stepLimitMs,
      });
      const capsule = await programPage(program, "/main-light.html");
      const panel = await programPage(program, "/translation");
      const url = `${siteBase}/favicon.png`;
      const picture = `data:image/png;base64,${icon.toString("base64")}`;
      const acquire = async (page: Page) => {
        const reply = await askMain(page, "siteIcon.acquire", { url });
        expect(reply.ok, JSON.stringify(reply)).toBe(true);
        return (reply.value as { leaseId: string }).leaseId;
      };
      await expect
        .poll(() => askMain(panel, "siteIcon.release", { leaseId: "none" }), { timeout: stepLimitMs, interval: 250 })
        .toMatchObject({ ok: false, error: "siteIcon.release: the window holds no such site icon lease" });
      const leaseId = await acquire(panel);
      expect(await askMain(panel, "siteIcon.wait", { leaseId })).toEqual({ ok: true, value: { dataUrl: picture } });
      // The lease is the panel's: the capsule can neither wait on it nor give it back.
      for (const id of ["siteIcon.wait", "siteIcon.release"])
        expect(await askMain(capsule, id, { leaseId }), id).toMatchObject({
          ok: false,
          error: `${id}: the window holds no such site icon lease`,
        });
      expect(await askMain(panel, "siteIcon.release", { leaseId })).toEqual({ ok: true, value: { released: true } });
      expect(await askMain(panel, "siteIcon.wait", { leaseId })).toMatchObject({ ok: false });
      // Another window's ask is served from what the main window keeps.
      const second = await acquire(capsule);
      expect(await askMain(capsule, "siteIcon.wait", { leaseId: second })).toEqual({
        ok: true,
        value: { dataUrl: picture },
      });
      expect(iconFetches).toEqual(["/favicon.png"]);
      // A picture a window could not show is fetched anew on the next ask.
      expect(await askMain(capsule, "siteIcon.rejectDisplay", { url })).toEqual({
        ok: true,
        value: { rejected: true },
      });
      const third = await acquire(panel);
      expect(await askMain(panel, "siteIcon.wait", { leaseId: third })).toEqual({
        ok: true,
        value: { dataUrl: picture },
      });
      expect(iconFetches).toEqual(["/favicon.png", "/favicon.png"]);
      expect(await askMain(panel, "siteIcon.acquire", { url: "file:///etc/passwd" })).toMatchObject({
        ok: false,
        error: "siteIcon.acquire requires an http or https address",
      });
      for (const lease of [second, third])
        await askMain(lease === second ? capsule : panel, "siteIcon.release", { leaseId: lease });
    },
    testLimitMs,
  );
});
