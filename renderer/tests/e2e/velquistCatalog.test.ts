// The community catalogue on the Extensions page of the real program, read
// from a publisher on loopback as a person sees it: its entries with their
// icons, versions and authors, one that needs a newer program, one already
// installed; a review opened before the list arrived stays in view as the
// list grows above it; a damaged refresh keeps the list shown and says so;
// after a restart with the publisher gone the last good list is still there.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { type CatalogFiles, catalogEntry, publishCatalog, tamperedCatalog } from "../support/catalogPublisher";
import { refusedOrigin } from "../support/refusedOrigin";
import { stepLimitMs, testLimitMs } from "./limits";
import { keyedIcon, keyedTranslatorPackage } from "./packageFiles";
import { person } from "./person";
import {
  canRunProgram,
  connectDesktopControl,
  screenshotFolder,
  startVelquist,
  storeSetting,
  type RunningProgram,
} from "./velquistProgram";

const entries = [
  catalogEntry(1, { name: { default: "Glossary Helper" }, icon: { kind: "symbol", name: "BookOpen" } }),
  {
    ...catalogEntry(2, { name: { default: "Future Tool" }, author: "Someone Else" }),
    release: { ...catalogEntry(2).release, minAppVersion: "99.0.0" },
  },
  catalogEntry(3, { localId: "acme-tools.keyed", name: { default: "Keyed Translator" } }),
];

function publisher() {
  let files: CatalogFiles = publishCatalog(entries);
  // While held, the publisher answers nothing yet, as over a slow connection.
  let held: Promise<void> | undefined;
  const server: Server = createServer(async (request, response) => {
    await held;
    const body = files.get(request.url ?? "");
    if (!body) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { "Content-Type": "application/json", "Content-Length": body.length });
    response.end(body);
  });
  return new Promise<{
    origin: string;
    publish(next: CatalogFiles): void;
    hold(): () => void;
    close(): Promise<void>;
  }>((ready) =>
    server.listen(0, "127.0.0.1", () =>
      ready({
        origin: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
        publish: (next) => {
          files = next;
        },
        hold: () => {
          let release = () => {};
          held = new Promise((done) => (release = done));
          return release;
        },
        close: () =>
          new Promise((done) => {
            server.closeAllConnections();
            server.close(() => done());
          }),
      }),
    ),
  );
}

describe.skipIf(!canRunProgram)("the community catalogue in the real program", () => {
  let profile = "";
  const running: RunningProgram[] = [];
  let server: Awaited<ReturnType<typeof publisher>> | undefined;
  afterAll(async () => {
    for (const program of running) await program.stop();
    await server?.close();
    if (profile) await rm(profile, { recursive: true, force: true, maxRetries: 10 });
  }, testLimitMs);

  it(
    "lists the published extensions, keeps the list through a damaged refresh and a restart without the publisher",
    async () => {
      server = await publisher();
      const shots = await screenshotFolder("velquist-catalog-");
      profile = await mkdtemp(join(tmpdir(), "velquist-catalog-"));
      const env = { LOCALAPPDATA: join(profile, "local"), VELQUIST_STANDIN_ROOT: join(profile, "standin") };
      const start = async (prefix: string) => {
        for (const entry of await readdir(profile, { recursive: true, withFileTypes: true })) {
          if (entry.name === "DevToolsActivePort") await rm(join(entry.parentPath, entry.name), { force: true });
        }
        const program = await startVelquist(prefix, (stop) => running.push({ stop } as RunningProgram), {
          env,
          desktopControl: true,
        });
        await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', {
          timeout: stepLimitMs,
        });
        const desktop = await connectDesktopControl(program);
        return { program, desktop, page: program.page, hand: person(desktop) };
      };

      const a = await start("velquist-catalog-a-");
      await storeSetting(a.page, "extensions.catalogOrigin", server.origin);
      // One of the listed extensions is installed from its file first, while
      // the list is still on its way: it arrives once the review is open.
      const listArrives = server.hold();
      const packagePath = join(profile, "keyed-1.0.0.velqext");
      await writeFile(packagePath, keyedTranslatorPackage());
      await a.hand.click(a.page.locator('nav [data-section="extensions"]'));
      await a.desktop.call("file_dialog.answer", { paths: [packagePath] });
      await a.hand.click(a.page.locator('[data-action="install-from-file"]'));
      const review = a.page.locator('[data-field="extension-review"]');
      const confirm = review.locator('[data-action="confirm-install"]');
      await confirm.waitFor({ state: "visible", timeout: stepLimitMs });
      const catalog = a.page.locator('[data-field="extension-catalog"]');
      listArrives();
      await expect.poll(() => catalog.getAttribute("data-status"), { timeout: stepLimitMs }).toBe("ready");
      // The list grew above the review; its buttons are still in the window.
      expect(
        await confirm.evaluate((button) => {
          const box = button.getBoundingClientRect();
          return box.top >= 0 && box.bottom <= window.innerHeight;
        }),
      ).toBe(true);
      await a.hand.click(confirm);
      await expect
        .poll(() => a.page.locator('[data-field="extensions-notice"]').textContent(), { timeout: stepLimitMs })
        .toBe("Keyed Translator is installed.");

      // Its row shows the icon its package brings.
      const installedIcon = a.page.locator(
        '[data-extension-id="extension:community/acme-tools.keyed"] [data-field="extension-icon"]',
      );
      expect(await installedIcon.getAttribute("data-icon-kind")).toBe("picture");
      expect(await installedIcon.locator("img").getAttribute("src")).toBe(
        `data:image/png;base64,${keyedIcon.toString("base64")}`,
      );
      expect(await installedIcon.locator("img").evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(32);

      const row = (localId: string) => catalog.locator(`[data-catalog-entry="${localId}"]`);
      expect(await catalog.locator('[data-field="catalog-name"]').allTextContents()).toEqual([
        "Glossary Helper",
        "Future Tool",
        "Keyed Translator",
      ]);
      const first = row("acme.tool-1");
      expect(await first.locator('[data-field="catalog-meta"]').textContent()).toBe("Version 1.1.0 · by Acme");
      expect(await first.locator('[data-field="catalog-description"]').textContent()).toBe("Translates things.");
      expect(await first.locator('[data-field="extension-icon"]').getAttribute("data-icon-name")).toBe("BookOpen");
      expect(await first.locator('[data-action="install-from-catalog"]').isEnabled()).toBe(true);
      const future = row("acme.tool-2");
      expect(await future.locator('[data-field="catalog-needs-newer"]').textContent()).toBe(
        "Needs Vel Quist 99.0.0 or later",
      );
      expect(await future.locator('[data-action="install-from-catalog"]').isDisabled()).toBe(true);
      expect(await row("acme-tools.keyed").locator('[data-field="catalog-installed"]').textContent()).toBe("Installed");
      await a.page.screenshot({ path: join(shots, "catalog.png"), fullPage: true });

      // A refresh that brings a damaged page keeps the list and says why it is old.
      server.publish(tamperedCatalog(publishCatalog([entries[0]!], { revision: 6 })));
      await a.hand.click(a.page.locator('[data-action="refresh-catalog"]'));
      const problem = catalog.locator('[data-field="catalog-problem"]');
      await expect
        .poll(() => problem.textContent(), { timeout: stepLimitMs })
        .toBe(
          "The list could not be refreshed; it is shown as it was last loaded. The list that arrived is damaged and was not used.",
        );
      expect(await catalog.locator('[data-field="catalog-name"]').count()).toBe(3);
      await a.page.screenshot({ path: join(shots, "catalog-stale.png"), fullPage: true });
      // The publisher goes, and so does its address: a freed port can be
      // given to a server of a test beside this one, so the catalogue is
      // read from an address that refuses connections from now on.
      await storeSetting(a.page, "extensions.catalogOrigin", await refusedOrigin());
      a.desktop.close();
      await a.program.stop();

      // Started again with the publisher gone: the last good list, marked as old.
      await server.close();
      server = undefined;
      const b = await start("velquist-catalog-b-");
      await b.hand.click(b.page.locator('nav [data-section="extensions"]'));
      const again = b.page.locator('[data-field="extension-catalog"]');
      await expect
        .poll(() => again.locator('[data-field="catalog-problem"]').textContent(), { timeout: stepLimitMs })
        .toBe(
          "The list could not be refreshed; it is shown as it was last loaded. The list could not be loaded. Check the connection and try again.",
        );
      expect(await again.locator('[data-field="catalog-name"]').allTextContents()).toEqual([
        "Glossary Helper",
        "Future Tool",
        "Keyed Translator",
      ]);
      await b.page.screenshot({ path: join(shots, "catalog-offline.png"), fullPage: true });
      b.desktop.close();
    },
    testLimitMs,
  );
});
