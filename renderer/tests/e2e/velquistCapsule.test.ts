// The selection road a person feels most, in the real program on the
// stand-in desktop: a foreign editor holds "The quick brown fox", the user
// double-clicks "brown", the capsule appears next to the pointer without
// taking the focus, its translate action opens the translation panel with
// the word and the loopback model's streamed translation, the user's
// clipboard is untouched, and Escape puts things away. The figures a person
// feels (pointer release to capsule, action to first translated text) are
// printed with the screenshots' folder.
import { existsSync } from "node:fs";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { DesktopControl, programLogLines } from "./desktopControl";
import { stepLimitMs, testLimitMs } from "./limits";
import { canRunProgram, eventually, programPage, useLoopbackTranslator, useProgramWithFakeModel } from "./velquistProgram";

const fox = "The quick brown fox";

interface ModelWindow {
  hwnd: number;
  label?: string;
  visible: boolean;
  topmost: boolean;
  foreground: boolean;
  ex_style: number;
  rect: { left: number; top: number; right: number; bottom: number };
}

const noActivate = 0x08000000;

describe.skipIf(!canRunProgram)("Capsule road of the real program", () => {
  const session = useProgramWithFakeModel("velquist-capsule-", { desktopControl: true });

  it("double-click, capsule near the pointer, translate in the panel, clipboard untouched, Escape dismisses", () =>
    session.drive(async (page) => {
      const { fake, program, shots } = session;
      const exited = program.exitText;
      const desktop = await eventually(
        "the control channel listened",
        async () => (existsSync(program.controlSocket!) ? DesktopControl.connect(program.controlSocket!).catch(() => undefined) : undefined),
        exited,
      );
      const windows = async () => (await desktop.call<{ windows: ModelWindow[] }>("window.list")).windows;
      const labelled = async (label: string) => (await windows()).find((w) => w.label === label);
      const started = performance.now();
      // Each wait names itself, so a run that stalls says where.
      const until = <T>(what: string, probe: () => Promise<T | undefined>) => {
        console.log(`${((performance.now() - started) / 1000).toFixed(1)} s: waiting for ${what}`);
        return eventually(what, probe, exited);
      };
      // The page as its window draws it (through the program's own capture).
      // Pictures for a person; a picture that cannot be taken fails nothing.
      const shoot = async (name: string, label: string) => {
        try {
          const shot = await desktop.call<{ png: string }>("page.shot", { label });
          await writeFile(join(shots, name), Buffer.from(shot.png, "base64"));
        } catch (error) {
          console.log(`no picture of ${label}: ${String(error)}`);
        }
      };
      const grab = async (name: string, rect: ModelWindow["rect"]) => {
        const shot = await desktop.call<{ png: string }>("screen.grab", { rect });
        await writeFile(join(shots, name), Buffer.from(shot.png, "base64"));
      };

      await desktop.call("desktop.monitors", {
        monitors: [{ name: "\\\\.\\DISPLAY1", rect: { left: 0, top: 0, right: 1280, bottom: 800 }, work_area: { left: 0, top: 0, right: 1280, bottom: 760 }, dpi: 96, primary: true }],
      });
      await page.waitForSelector('[data-field="readiness"]:text("surface-ready")', { timeout: stepLimitMs });
      await useLoopbackTranslator(page, fake);
      await until("the program's mouse hook", async () => ((await programLogLines(program.temp)).some((line) => line.includes("[mouse-hook] installed")) ? true : undefined));

      // What the user had on the clipboard before; it must be there after.
      await desktop.call("clipboard.write", { formats: [{ format: 13, bytes: Buffer.from("kept\0", "utf16le").toString("base64") }] });
      const clipboardBefore = await desktop.call<{ formats: unknown[] }>("clipboard.read");

      const app = await desktop.call<{ pid: number; windows: number[] }>("app.start", {
        image_path: "C:\\Program Files\\Notes\\notes.exe",
        windows: [{ class: "NotesWindow", title: "Notes - fox.txt", rect: { left: 160, top: 120, right: 760, bottom: 320 }, text: fox, cell: { width: 14, height: 28 } }],
      });
      const editor = app.windows[0];
      const centreOf = async (word: string) => {
        const selected = await desktop.call<{ start: number }>("text.select", { hwnd: editor, text: word });
        const read = await desktop.call<{ accessible_selection: Array<{ rects: ModelWindow["rect"][] }> }>("text.read", { hwnd: editor });
        const rect = read.accessible_selection[0].rects[0];
        await desktop.call("text.select", { hwnd: editor, start: selected.start, end: selected.start });
        return { x: Math.floor((rect.left + rect.right) / 2), y: Math.floor((rect.top + rect.bottom) / 2) };
      };
      // The double-click: the second press selects the word while the button is down.
      const doubleClick = async (word: string) => {
        const at = await centreOf(word);
        await desktop.call("mouse", { action: "click", ...at });
        await desktop.call("mouse", { action: "down" });
        await until(`the editor to select "${word}"`, async () => {
          const read = await desktop.call<{ accessible_selection: Array<{ text: string }> }>("text.read", { hwnd: editor });
          return read.accessible_selection.map((r) => r.text).join() === word ? true : undefined;
        });
        await desktop.call("uia.settle");
        const releasedAt = performance.now();
        await desktop.call("mouse", { action: "up" });
        return { at, releasedAt };
      };

      const first = await doubleClick("brown");
      const capsule = await until("the capsule shown", async () => {
        const found = await labelled("capsule");
        return found?.visible ? found : undefined;
      });
      const capsuleShownMs = performance.now() - first.releasedAt;
      expect(capsule.topmost, "the capsule is topmost").toBe(true);
      expect(capsule.foreground, "the capsule did not take the foreground").toBe(false);
      expect((await windows()).find((w) => w.hwnd === editor)?.foreground, "the editor keeps the foreground").toBe(true);
      // Next to the pointer: its nearest edge within a few tens of pixels.
      const dx = Math.max(capsule.rect.left - first.at.x, 0, first.at.x - capsule.rect.right);
      const dy = Math.max(capsule.rect.top - first.at.y, 0, first.at.y - capsule.rect.bottom);
      expect(Math.hypot(dx, dy), `capsule ${JSON.stringify(capsule.rect)} near ${JSON.stringify(first.at)}`).toBeLessThan(40);

      const capsulePage: Page = await programPage(program, "/main-light.html");
      capsulePage.setDefaultTimeout(stepLimitMs);
      await capsulePage.waitForSelector('[data-field="capsule-text"]:text("brown")');
      await shoot("capsule-page.png", "capsule");
      await grab("capsule-screen.png", { left: capsule.rect.left - 40, top: capsule.rect.top - 60, right: capsule.rect.right + 40, bottom: capsule.rect.bottom + 20 });

      // The translate action: the panel with the word and the stream.
      const actionAt = performance.now();
      await capsulePage.click('[data-action="capsule-translate"]');
      const panel = await programPage(program, "/translation");
      panel.setDefaultTimeout(stepLimitMs);
      const llm = panel.locator('[data-source-view="LLM translator"] output[data-field="live-result"]');
      await until("the first translated text in the panel", async () => ((await llm.count()) > 0 && ((await llm.first().textContent()) ?? "") !== "" ? true : undefined));
      const firstTextMs = performance.now() - actionAt;
      await panel.waitForSelector('[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]');
      expect(await llm.first().textContent()).toBe("Bonjour le monde !");
      expect(await panel.locator('textarea[name="text"]').inputValue()).toBe("brown");
      expect(fake.received.some((request) => JSON.stringify(request.body).includes("brown")), "the model service was asked for the word").toBe(true);
      const panelWindow = await until("the panel shown", async () => {
        const found = await labelled("translation");
        return found?.visible ? found : undefined;
      });
      await until("the capsule put away", async () => ((await labelled("capsule"))?.visible === false ? true : undefined));
      await shoot("panel-page.png", "translation");
      await grab("panel-screen.png", panelWindow.rect);

      expect(await desktop.call<{ formats: unknown[] }>("clipboard.read"), "the clipboard is byte-identical").toEqual(clipboardBefore);

      await panel.keyboard.press("Escape");
      await until("the panel dismissed by Escape", async () => ((await labelled("translation"))?.visible === false ? true : undefined));

      // A physical Escape while the capsule shows (the editor still in front) dismisses it.
      await doubleClick("fox");
      await until("the capsule shown again", async () => ((await labelled("capsule"))?.visible ? true : undefined));
      expect(((await labelled("capsule"))!.ex_style & noActivate) !== 0 || !(await labelled("capsule"))!.foreground).toBe(true);
      await desktop.call("keys", { keys: "Escape" });
      await until("the capsule dismissed by Escape", async () => ((await labelled("capsule"))?.visible === false ? true : undefined));
      expect(await desktop.call<{ formats: unknown[] }>("clipboard.read")).toEqual(clipboardBefore);

      console.log(`capsule road: pointer release to capsule visible ${capsuleShownMs.toFixed(0)} ms; translate action to first translated text ${firstTextMs.toFixed(0)} ms`);
      desktop.close();
    }), testLimitMs);
});
