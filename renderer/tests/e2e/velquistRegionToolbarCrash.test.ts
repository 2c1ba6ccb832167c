// A live region session in the real program on the stand-in desktop when
// the toolbar's renderer process crashes. With the renderer mode "normal"
// (no process-per-site, as the program's environment may set it) the
// toolbar's page runs in a renderer of its own; when that process ends the
// browser reports its page crashed, the program's failure observer marks the
// toolbar's host failed, and the session builds the toolbar anew beside the
// region (a new generation), while the main window, the overlay and the
// session go on: the next change of the viewer's line is followed, and the
// new toolbar's close button ends the session with nothing left behind.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Locator } from "playwright-core";
import { describe, expect, it } from "vitest";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  expectRegionSessionGone,
  type ModelWindow,
  openRegionRoad,
  pickRegionByHand,
  regionEyes,
  useRegionProgram,
  viewerLine,
} from "./regionRoad";
import type { ScreenRect } from "./screenPixels";
import { canRunProgram, eventually } from "./velquistProgram";

const viewerRect = { left: 300, top: 900, right: 1300, bottom: 1035 };
const lineArea: ScreenRect = { left: 325, top: 948, right: 800, bottom: 994 };
const toolbarLabel = "region-translation-toolbar";
// A failure line of the given window: its first key after the event (its
// JSON may sit escaped in the log's own).
const windowLabelled = (line: string, label: string) =>
  new RegExp(`process-failed\\\\*",\\\\*"windowLabel\\\\*":\\\\*"${label}\\\\*"`).test(line);

describe.skipIf(!canRunProgram)("Live region translation when the toolbar's renderer crashes", () => {
  const { session, frameFiles } = useRegionProgram("velquist-region-toolbar-crash-", {
    VELQUIST_WEBVIEW2_RENDERER_MODE: "normal",
  });

  it(
    "builds the toolbar anew beside the region after its renderer crashed, and the session goes on",
    () =>
      session.drive(async (page) => {
        const { fake, program, exited, desktop, hand } = await openRegionRoad(session, page, { x: 960, y: 1000 });
        const windows = async () => (await desktop.call<{ windows: ModelWindow[] }>("window.list")).windows;
        const { seen, captured, coveredLine, toolbarShown, toolbarPage, logLines } = regionEyes(
          program,
          desktop,
          lineArea,
        );
        const requestFor = (words: string) =>
          eventually(
            `a model request for “${words}”`,
            async () => fake.received.find((request) => JSON.stringify(request.body).includes(words)),
            exited,
          );
        const onScreen = async (element: Locator) => {
          await element.waitFor({ timeout: stepLimitMs });
          const box = (await element.boundingBox())!;
          const at = (await toolbarShown()).rect;
          return { x: Math.round(at.left + box.x + box.width / 2), y: Math.round(at.top + box.y + box.height / 2) };
        };
        const showLine = viewerLine(desktop, viewerRect);

        await showLine("Guten Morgen zusammen");
        await pickRegionByHand(desktop, hand, exited, {
          rest: { x: 400, y: 970 },
          from: { x: 312, y: 925 },
          to: { x: 1280, y: 1022 },
        });
        await requestFor("Morgen");
        await coveredLine("the first line");
        const firstToolbar = await toolbarShown();
        const first = await toolbarPage(1);
        await first.locator('[data-intent="pause"]').waitFor({ timeout: stepLimitMs });

        // The toolbar's renderer process crashes (the browser ends it as it
        // would on a fault of its own); only the toolbar's page was in it.
        const cdp = await first.context().newCDPSession(first);
        void cdp.send("Page.crash").catch(() => undefined);
        await eventually(
          "the program told of the toolbar's renderer ending",
          async () =>
            (await logLines("[webview-process]")).find(
              (line) => windowLabelled(line, toolbarLabel) && line.includes("render-process-exited"),
            ),
          exited,
        );
        await eventually(
          "the session rebuilt the toolbar",
          async () =>
            (await logLines("[region-translation.toolbar] rebuilt after its host failed")).length > 0 || undefined,
          exited,
        );
        const second = await toolbarPage(2);
        await second.locator('[data-intent="pause"]').waitFor({ timeout: stepLimitMs });
        const rebuilt = await eventually(
          "the new toolbar on screen beside the region",
          async () => {
            const shown = (await windows()).filter((w) => w.label === toolbarLabel);
            return shown.length === 1 && shown[0].visible && shown[0].hwnd !== firstToolbar.hwnd ? shown[0] : undefined;
          },
          exited,
        );
        expect(rebuilt.rect.bottom).toBeLessThanOrEqual(lineArea.top);
        expect(rebuilt.rect.left).toBe(firstToolbar.rect.left);
        // The main window's page is the one that was running: no crash of its own.
        expect(await page.evaluate(() => document.visibilityState)).toBe("visible");
        expect((await logLines("[webview-process]")).filter((line) => !windowLabelled(line, toolbarLabel))).toEqual([]);
        const shot = await desktop.call<{ png: string }>("screen.grab", {
          rect: { left: 0, top: 860, right: 1400, bottom: 1040 },
          seen: true,
        });
        await writeFile(join(session.shots, "toolbar-rebuilt.png"), Buffer.from(shot.png, "base64"));

        // The session goes on: the next line is read, translated and drawn.
        await showLine("Vielen Dank für alles");
        await requestFor("Dank");
        await coveredLine("the second line");

        // The new toolbar's close button, pressed where it is on screen.
        await hand.click(await onScreen(second.locator('[data-intent="close"]')));
        await expectRegionSessionGone(desktop, exited, { pid: program.pid, frameFiles, seen, captured });
      }),
    testLimitMs,
  );
});
