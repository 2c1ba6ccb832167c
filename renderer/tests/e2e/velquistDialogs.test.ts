// The system's dialogs in the real program on the stand-in desktop: the main
// page asks the shell's dialog service for a confirm box and a save dialog
// (no page of this version asks for them yet, so the request enters where a
// page's own call would), the boxes appear on the desktop's screen, and a
// person answers them with the desktop's mouse and keys.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DesktopControl } from "./desktopControl";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  eventually,
  screenshotFolder,
  startVelquist,
  type RunningProgram,
  connectDesktopControl,
} from "./velquistProgram";

interface ScreenRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

interface ShownDialog {
  hwnd: number;
  rect: ScreenRect;
  caption: string;
  icon: string;
  lines: string[];
  field?: { label: string; text: string; rect: ScreenRect };
  buttons: Array<{ text: string; focused: boolean; rect: ScreenRect }>;
}

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

describe.skipIf(!canRunProgram)("dialogs in the real program", () => {
  let program: RunningProgram;
  let stopProgram: (() => Promise<void>) | undefined;
  let desktop: DesktopControl;
  let page: Page;
  let shots = "";
  let pointer = { x: 1500, y: 900 };

  beforeAll(async () => {
    shots = await screenshotFolder("velquist-dialogs-");
    program = await startVelquist("velquist-dialogs-", (stop) => (stopProgram = stop), { desktopControl: true });
    page = program.page;
    desktop = await connectDesktopControl(program);
  }, testLimitMs);

  afterAll(async () => {
    desktop?.close();
    await stopProgram?.();
  }, testLimitMs);

  // The page's call, left running while the person answers the box.
  async function ask(command: string, args: Record<string, unknown>): Promise<void> {
    await page.evaluate(
      ({ command, args }) => {
        const internals = (
          window as unknown as Record<string, { invoke(cmd: string, args: unknown): Promise<unknown> }>
        ).__VELQUIST_INTERNALS__;
        const answers = ((window as unknown as Record<string, unknown[]>).__dialogAnswers ??= []);
        void internals!.invoke(command, args).then(
          (value) => answers.push({ value }),
          (error) => answers.push({ error: String(error) }),
        );
      },
      { command, args },
    );
  }

  const answers = () => page.evaluate(() => (window as unknown as Record<string, unknown[]>).__dialogAnswers ?? []);

  // A call that answered before its box was seen failed; its error says why.
  const dialogOnScreen = (caption: string, answered: number) =>
    eventually(
      `the "${caption}" dialog on the screen`,
      async () => {
        const early = (await answers()).slice(answered);
        if (early.length > 0) throw new Error(`the call answered without a dialog: ${JSON.stringify(early)}`);
        return (await desktop.call<{ dialogs: ShownDialog[] }>("dialog.list")).dialogs.find(
          (dialog) => dialog.caption === caption,
        );
      },
      program.exitText,
    );

  // A person's click: the eye finds the button, the hand takes the pointer
  // there in 16 ms steps, one press of about 50 ms.
  async function click(rect: ScreenRect): Promise<void> {
    const at = { x: Math.round((rect.left + rect.right) / 2), y: Math.round((rect.top + rect.bottom) / 2) };
    await pause(300 + Math.floor(Math.random() * 150));
    const steps = 16;
    for (let step = 1; step <= steps; step += 1) {
      await pause(16);
      await desktop.call("cursor.move", {
        x: Math.round(pointer.x + ((at.x - pointer.x) * step) / steps),
        y: Math.round(pointer.y + ((at.y - pointer.y) * step) / steps),
      });
    }
    pointer = at;
    await desktop.call("mouse", { action: "down", ...at });
    await pause(40 + Math.floor(Math.random() * 20));
    await desktop.call("mouse", { action: "up" });
  }

  // Typing at a person's pace, about 120 ms a key.
  async function type(keys: string[]): Promise<void> {
    for (const key of keys) {
      await pause(90 + Math.floor(Math.random() * 60));
      await desktop.call("keys", { keys: key });
    }
  }

  async function shoot(dialog: ShownDialog, name: string): Promise<void> {
    const grab = await desktop.call<{ png: string }>("screen.grab", { rect: dialog.rect });
    await writeFile(join(shots, name), Buffer.from(grab.png, "base64"));
  }

  it(
    "shows a confirm box the person answers with the mouse, and a save dialog they type a name into",
    async () => {
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });

      await ask("plugin:dialog|message", {
        message: "Delete the word list “Travel”? The words in it are kept in History.",
        title: "Library",
        kind: "warning",
        buttons: "OkCancel",
      });
      const confirm = await dialogOnScreen("Library", 0);
      expect(confirm.buttons.map((button) => button.text)).toEqual(["OK", "Cancel"]);
      expect(confirm.icon).toBe("warning");
      expect(confirm.lines.join(" ")).toBe("Delete the word list “Travel”? The words in it are kept in History.");
      await shoot(confirm, "confirm.png");
      await click(confirm.buttons[1]!.rect);
      await eventually(
        "the page read the answer",
        async () => ((await answers()).length === 1 ? true : undefined),
        program.exitText,
      );
      expect(await answers()).toEqual([{ value: "Cancel" }]);
      expect((await desktop.call<{ dialogs: ShownDialog[] }>("dialog.list")).dialogs).toEqual([]);

      await ask("plugin:dialog|save", {
        options: { title: "Export", defaultPath: program.temp, filters: [{ name: "Text", extensions: ["txt"] }] },
      });
      const save = await dialogOnScreen("Export", 1);
      expect(save.lines).toEqual([`Folder: ${program.temp}`]);
      expect(save.field?.label).toBe("File name:");
      await type(["W", "O", "R", "D", "S"]);
      // The dialog's own thread takes each key after the hand has let it go:
      // the eye waits for the last letter to show, as a person's does.
      const typed = await eventually(
        'the name "words" in the "Export" dialog',
        async () => {
          const shown = await dialogOnScreen("Export", 1);
          return shown.field?.text === "words" ? shown : undefined;
        },
        program.exitText,
      );
      expect(typed.field?.text).toBe("words");
      await shoot(typed, "save.png");
      await type(["Enter"]);
      await eventually(
        "the page read the path",
        async () => ((await answers()).length === 2 ? true : undefined),
        program.exitText,
      );
      expect((await answers())[1]).toEqual({ value: join(program.temp, "words.txt") });
    },
    testLimitMs,
  );
});
