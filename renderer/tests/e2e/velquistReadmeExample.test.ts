// The README's first example, run as a new user runs it: its Python snippet,
// taken from the README as written, starts a model editor holding "Good
// morning" and double-clicks the first word through the control channel; the
// capsule appears with the word, and its Translate, pressed with the desktop's
// mouse, shows the word's translation in the panel.
import { spawn } from "node:child_process";
import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { type ModelWindow, screenPointOf } from "./capsuleRoad";
import { programLogLines } from "./desktopControl";
import { desktopHand } from "./desktopHand";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  pickLoopbackTranslator,
  programPage,
  repositoryRoot,
  useProgramWithFakeModel,
} from "./velquistProgram";

// The README's indented block between "python3 - <<'EOF'" and "EOF", unindented.
async function readmeSnippet(): Promise<string> {
  const readme = await readFile(join(repositoryRoot, "README.md"), "utf8");
  const found = /\n {4}python3 - <<'EOF'\n([\s\S]*?)\n {4}EOF\n/.exec(readme);
  if (!found) throw new Error("the README has no Python example");
  return found[1]!
    .split("\n")
    .map((line) => line.replace(/^ {4}/, ""))
    .join("\n");
}

function runPython(source: string, env: NodeJS.ProcessEnv): Promise<{ code: number | null; output: string }> {
  return new Promise((done, failed) => {
    const child = spawn("python3", ["-"], { env, stdio: ["pipe", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (output += chunk));
    child.on("error", failed);
    child.on("exit", (code) => done({ code, output }));
    child.stdin.end(source);
  });
}

describe.skipIf(!canRunProgram)("the README's first example in the real program", () => {
  const session = useProgramWithFakeModel("velquist-readme-", { desktopControl: true });

  it(
    "double-clicks the word as written, and the capsule's Translate shows its translation",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        const desktop = await connectDesktopControl(program);
        await eventually(
          "the program's mouse hook",
          async () =>
            (await programLogLines(program.temp)).some((line) => line.includes("[mouse-hook] installed"))
              ? true
              : undefined,
          exited,
        );

        const ran = await runPython(await readmeSnippet(), {
          ...process.env,
          VELQUIST_STANDIN_DESKTOP_CONTROL: program.controlSocket!,
        });
        expect(ran.code, ran.output).toBe(0);
        const answers = ran.output
          .trim()
          .split("\n")
          .map((line) => JSON.parse(line) as { ok: boolean; windows?: number[] });
        expect(answers.map((answer) => answer.ok)).toEqual([true, true]);
        const editor = answers[0]!.windows![0]!;
        const read = await desktop.call<{ selection: { start: number; end: number } }>("text.read", { hwnd: editor });
        expect(read.selection, "the double-click selected the first word").toEqual({ start: 0, end: 4 });

        const hand = desktopHand(desktop, { x: 236, y: 251 });
        const capsule = await hand.shown("capsule", exited);
        const capsulePage = await programPage(program, "/main-light.html");
        capsulePage.setDefaultTimeout(stepLimitMs);
        const translate = capsulePage.locator('[data-action="capsule-translate"]:not([disabled])');
        await translate.waitFor();
        const grab = async (name: string, rect: ModelWindow["rect"]) => {
          const shot = await desktop.call<{ png: string }>("screen.grab", { rect });
          await writeFile(join(shots, name), Buffer.from(shot.png, "base64"));
        };
        await grab("readme-capsule.png", { left: 150, top: 180, right: 950, bottom: 520 });

        await hand.click(await screenPointOf(translate, (await hand.labelled("capsule")) ?? capsule));
        const panel = await programPage(program, "/translation");
        panel.setDefaultTimeout(stepLimitMs);
        const llm = panel.locator(
          '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
        );
        await llm.waitFor();
        expect(await llm.textContent()).toBe("Bonjour le monde !");
        expect(await panel.locator('textarea[name="text"]').inputValue()).toBe("Good");
        const shown = await hand.shown("translation", exited);
        await grab("readme-translation.png", shown.rect);
      }),
    testLimitMs,
  );
});
