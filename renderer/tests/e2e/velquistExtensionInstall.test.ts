// Installing an extension in the real program as a person does: a small
// translator package made by the test is picked with "Install from file…"
// (the stand-in's open-file dialog answered as the person's pick), its review
// shows the permissions it asks for, it is installed and translates typed
// text in its sandbox; a second version is reviewed with its new permission
// and installed as an update, and a third is found by an update check in the
// folder the second came from; then it is removed, and its folder with every
// instance's data is gone. A package file dragged onto the window from a file
// manager opens the same review, and cancelling it leaves nothing behind.
import { mkdtempSync, writeFileSync } from "node:fs";
import { mkdir, readdir, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, describe, expect, it } from "vitest";
import { screenPointOf } from "./capsuleRoad";
import { DesktopControl } from "./desktopControl";
import { stepLimitMs, testLimitMs } from "./limits";
import { keyedTranslatorPackage, reverseTranslatorPackage } from "./packageFiles";
import { person } from "./person";
import { readableContrast, textContrast } from "./textContrast";
import { canRunProgram, eventually, storeSetting, useProgramWithFakeModel } from "./velquistProgram";

const serviceRef = `capability-ref:v1:service:${encodeURIComponent("extension:community/acme-tools.reverse#default")}:translate`;

async function findFolder(root: string, name: string): Promise<string | undefined> {
  for (const entry of await readdir(root, { withFileTypes: true }).catch(() => [])) {
    if (!entry.isDirectory()) continue;
    const path = join(root, entry.name);
    if (entry.name === name) return path;
    const found = await findFolder(path, name);
    if (found) return found;
  }
  return undefined;
}

// The Translate section's services, whose default choice names every
// installed one, stay inside their card.
async function expectServicesInsideCard(page: Page): Promise<void> {
  const services = page.locator('select[name="service"]');
  const card = services.locator("xpath=ancestor::section[1]");
  const [select, panel] = [await services.boundingBox(), await card.boundingBox()];
  expect(select!.x + select!.width).toBeLessThanOrEqual(panel!.x + panel!.width);
}

const exists = (path: string) =>
  stat(path).then(
    () => true,
    () => false,
  );

describe.skipIf(!canRunProgram)("Extensions installed from a file in the real program", () => {
  const session = useProgramWithFakeModel("velquist-extension-install-", { desktopControl: true });

  it(
    "installs after review, translates in the sandbox, updates with its new permission and is removed with its data",
    () =>
      session.drive(async (page: Page) => {
        const { program, shots } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        const desktop = await eventually(
          "the control channel listened",
          async () => DesktopControl.connect(program.controlSocket!).catch(() => undefined),
          exited,
        );
        const packages = join(program.temp, "packages");
        await mkdir(packages, { recursive: true });
        const first = join(packages, "reverse-1.0.0.velqext");
        const second = join(packages, "reverse-1.1.0.velqext");
        await writeFile(first, reverseTranslatorPackage("1.0.0", "", ["open-url"]));
        await writeFile(second, reverseTranslatorPackage("1.1.0", "[v2] ", ["open-url", "network"]));

        const { mainWindow, click, type } = person(desktop);
        const notice = page.locator('[data-field="extensions-notice"]');
        const review = page.locator('[data-field="extension-review"]');

        // Install: the pick, the review with what it asks for, the confirmation.
        await click(page.locator('nav [data-section="extensions"]'));
        await page.locator('[data-field="extensions-empty"]').waitFor();
        // An address that is not https is refused before anything is fetched.
        const address = page.locator('input[name="install-address"]');
        await click(address);
        await address.fill("http://127.0.0.1:9/reverse.velqext");
        await click(page.locator('[data-action="install-from-address"]'));
        await expect
          .poll(() => notice.textContent(), { timeout: stepLimitMs })
          .toBe("Extensions cannot be installed from this address.");
        await address.fill("");
        await desktop.call("file_dialog.answer", { paths: [first] });
        await click(page.locator('[data-action="install-from-file"]'));
        await expect
          .poll(() => review.locator('[data-field="review-heading"]').textContent(), { timeout: stepLimitMs })
          .toBe("Install Reverse Translator 1.0.0?");
        expect(await review.locator('[data-field="review-permission"]').allTextContents()).toEqual(["open-url"]);
        await page.screenshot({ path: join(shots, "review-install.png"), fullPage: true });
        await click(review.locator('[data-action="confirm-install"]'));
        await expect
          .poll(() => notice.textContent(), { timeout: stepLimitMs })
          .toBe("Reverse Translator is installed.");
        const row = page.locator('[data-extension-id="extension:community/acme-tools.reverse"]');
        expect(await row.locator('[data-field="extension-version"]').textContent()).toBe("Version 1.0.0");
        await page.screenshot({ path: join(shots, "installed.png"), fullPage: true });

        // Its folder holds the package, beside no left-over prepared folder.
        const plugins = await eventually("the extensions folder", () => findFolder(program.temp, "plugins"), exited);
        const folder = join(plugins, "community", "acme-tools.reverse");
        expect(await exists(join(folder, "manifest.json"))).toBe(true);
        expect((await readdir(plugins)).filter((name) => name.startsWith("_install_"))).toEqual([]);

        // It translates typed text in its sandbox.
        const translate = async (expected: string) => {
          await click(page.locator('nav [data-section="translate"]'));
          const services = page.locator('select[name="service"]');
          await expect
            .poll(() => services.locator(`option[value="${serviceRef}"]`).count(), { timeout: stepLimitMs })
            .toBe(1);
          await services.selectOption(serviceRef);
          const text = page.locator('textarea[name="text"]');
          await click(text);
          await text.fill("");
          await type("hello");
          await expect.poll(() => text.inputValue(), { timeout: stepLimitMs }).toBe("hello");
          await click(page.locator('button[data-action="translate"]'));
          const output = page.locator('output[data-field="translation"][data-status="done"]');
          await expect.poll(async () => (await output.textContent())?.trim(), { timeout: stepLimitMs }).toBe(expected);
        };
        await translate("olleh");
        await page.screenshot({ path: join(shots, "translated-v1.png"), fullPage: true });

        // In the dark theme, a file that is no package is refused in words that can be read.
        await storeSetting(page, "app.themeMode", "dark");
        await expect
          .poll(() => page.evaluate(() => document.documentElement.dataset.theme), { timeout: stepLimitMs })
          .toBe("dark");
        await click(page.locator('nav [data-section="extensions"]'));
        const notPackage = join(packages, "notes.velqext");
        await writeFile(notPackage, "not a package");
        await desktop.call("file_dialog.answer", { paths: [notPackage] });
        await click(page.locator('[data-action="install-from-file"]'));
        await expect.poll(() => notice.getAttribute("data-kind"), { timeout: stepLimitMs }).toBe("error");
        // What to do next, beneath the refusal in the notice's light box.
        const next = notice.locator("p").nth(1);
        expect(await textContrast(next), (await next.textContent()) ?? "").toBeGreaterThanOrEqual(readableContrast);
        await page.screenshot({ path: join(shots, "refused-dark.png"), fullPage: true });

        // The update: its review names both versions and marks the new permission.
        await desktop.call("file_dialog.answer", { paths: [second] });
        await click(page.locator('[data-action="install-from-file"]'));
        await expect
          .poll(() => review.locator('[data-field="review-heading"]').textContent(), { timeout: stepLimitMs })
          .toBe("Update Reverse Translator from 1.0.0 to 1.1.0?");
        expect(await review.locator('[data-field="review-permission"]').allTextContents()).toEqual([
          "open-url",
          "network" + "new",
        ]);
        expect(await review.locator('[data-action="confirm-install"]').isDisabled()).toBe(true);
        // What it asks for can be read in the dark theme too.
        for (const permission of await review.locator('[data-field="review-permission"]').all())
          expect(await textContrast(permission), (await permission.textContent()) ?? "").toBeGreaterThanOrEqual(
            readableContrast,
          );
        await page.screenshot({ path: join(shots, "review-update.png"), fullPage: true });
        await storeSetting(page, "app.themeMode", "light");
        await click(review.locator('input[name="allow-new-permissions"]'));
        await click(review.locator('[data-action="confirm-install"]'));
        await expect
          .poll(() => notice.textContent(), { timeout: stepLimitMs })
          .toBe("Reverse Translator was updated to 1.1.0.");
        expect(await row.locator('[data-field="extension-version"]').textContent()).toBe("Version 1.1.0");
        await translate("[v2] olleh");

        // An update found by a check: a newer package named for the extension beside the one it came from.
        await click(page.locator('nav [data-section="extensions"]'));
        const status = row.locator('[data-field="update-status"]');
        await click(row.locator('[data-action="check-update"]'));
        await expect.poll(() => status.textContent(), { timeout: stepLimitMs }).toBe("This is the newest version.");
        await writeFile(
          join(packages, "acme-tools.reverse-1.2.0.velqext"),
          reverseTranslatorPackage("1.2.0", "[v3] ", ["open-url", "network"]),
        );
        await click(row.locator('[data-action="check-update"]'));
        await expect
          .poll(() => status.textContent(), { timeout: stepLimitMs })
          .toBe("Version 1.2.0 is available.Update");
        await page.screenshot({ path: join(shots, "update-found.png"), fullPage: true });
        // The record keeps what the check found when the page is opened again.
        await click(page.locator('nav [data-section="translate"]'));
        await click(page.locator('nav [data-section="extensions"]'));
        await expect
          .poll(() => status.textContent(), { timeout: stepLimitMs })
          .toBe("A newer version was found. Check for updates to install it.");
        await click(row.locator('[data-action="check-update"]'));
        await expect
          .poll(() => status.textContent(), { timeout: stepLimitMs })
          .toBe("Version 1.2.0 is available.Update");
        await click(status.locator('[data-action="install-update"]'));
        await expect
          .poll(() => review.locator('[data-field="review-heading"]').textContent(), { timeout: stepLimitMs })
          .toBe("Update Reverse Translator from 1.1.0 to 1.2.0?");
        await click(review.locator('[data-action="confirm-install"]'));
        await expect
          .poll(() => notice.textContent(), { timeout: stepLimitMs })
          .toBe("Reverse Translator was updated to 1.2.0.");
        expect(await row.locator('[data-field="extension-version"]').textContent()).toBe("Version 1.2.0");
        expect(await status.count()).toBe(0);
        await translate("[v3] olleh");

        // Removal, confirmed in place: the extension, its instances and its folder go.
        await click(page.locator('nav [data-section="extensions"]'));
        await click(row.locator('[data-action="remove-extension"]'));
        await click(row.locator('[data-action="confirm-remove"]'));
        await expect.poll(() => notice.textContent(), { timeout: stepLimitMs }).toBe("Reverse Translator was removed.");
        await page.locator('[data-field="extensions-empty"]').waitFor();
        expect(await exists(folder)).toBe(false);
        await page.screenshot({ path: join(shots, "removed.png"), fullPage: true });
        await click(page.locator('nav [data-section="translate"]'));
        await expect
          .poll(() => page.locator(`select[name="service"] option[value="${serviceRef}"]`).count(), {
            timeout: stepLimitMs,
          })
          .toBe(0);

        // Dragged onto the window: the extensions page opens on its review; cancelled, nothing stays.
        const heading = page.locator("h1, h2").first();
        const at = await screenPointOf(heading, await mainWindow());
        const dropped = await desktop.call<{ taken: boolean }>("files.drop", { ...at, paths: [first] });
        expect(dropped.taken).toBe(true);
        await expect
          .poll(() => review.locator('[data-field="review-heading"]').textContent(), { timeout: stepLimitMs })
          .toBe("Install Reverse Translator 1.0.0?");
        expect((await readdir(plugins)).filter((name) => name.startsWith("_install_"))).toHaveLength(1);
        await click(review.locator('[data-action="cancel-install"]'));
        await review.waitFor({ state: "detached", timeout: stepLimitMs });
        await eventually(
          "the prepared package was discarded",
          async () => ((await readdir(plugins)).some((name) => name.startsWith("_install_")) ? undefined : true),
          exited,
        );
        expect(await exists(folder)).toBe(false);
        await page.locator('[data-field="extensions-empty"]').waitFor();
      }),
    testLimitMs,
  );
});

describe.skipIf(!canRunProgram)("A package file opened with the real program", () => {
  const folder = mkdtempSync(join(tmpdir(), "velquist-opened-package-"));
  const path = join(folder, "reverse-1.0.0.velqext");
  writeFileSync(path, reverseTranslatorPackage("1.0.0", "", ["open-url"]));
  const session = useProgramWithFakeModel("velquist-opened-package-", { desktopControl: true, args: [path] });
  afterAll(() => rm(folder, { recursive: true, force: true }));

  it(
    "opens the extensions page on the package's review at start, and installs it when confirmed",
    () =>
      session.drive(async (page: Page) => {
        const { program } = session;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        const desktop = await eventually(
          "the control channel listened",
          async () => DesktopControl.connect(program.controlSocket!).catch(() => undefined),
          program.exitText,
        );
        const { click } = person(desktop);
        const review = page.locator('[data-field="extension-review"]');
        await expect
          .poll(() => review.locator('[data-field="review-heading"]').textContent(), { timeout: stepLimitMs })
          .toBe("Install Reverse Translator 1.0.0?");
        expect(await page.locator('nav [data-section="extensions"]').getAttribute("aria-current")).toBe("page");
        await click(review.locator('[data-action="confirm-install"]'));
        const notice = page.locator('[data-field="extensions-notice"]');
        await expect
          .poll(() => notice.textContent(), { timeout: stepLimitMs })
          .toBe("Reverse Translator is installed.");

        // A second one from a file: the Translate section's services name both.
        const keyed = join(folder, "keyed-1.0.0.velqext");
        await writeFile(keyed, keyedTranslatorPackage());
        await desktop.call("file_dialog.answer", { paths: [keyed] });
        await click(page.locator('[data-action="install-from-file"]'));
        await click(review.locator('[data-action="confirm-install"]'));
        await expect.poll(() => notice.textContent(), { timeout: stepLimitMs }).toBe("Keyed Translator is installed.");
        await click(page.locator('nav [data-section="translate"]'));
        const services = page.locator('select[name="service"]');
        const every = "Services: Google Translate, Bing Translator, Reverse Translator, Keyed Translator";
        await expect
          .poll(() => services.locator("option").allTextContents(), { timeout: stepLimitMs })
          .toContain(every);
        await page.screenshot({ path: join(session.shots, "two-installed.png"), fullPage: true });
        await expectServicesInsideCard(page);
        // Chosen, that choice is cut at the select's width; the pointer shows it whole.
        await services.selectOption({ label: every });
        await expect.poll(() => services.getAttribute("title"), { timeout: stepLimitMs }).toBe(every);
      }),
    testLimitMs,
  );
});
