// Benchmark: screenshot OCR in the real program on the stand-in desktop (two
// monitors at 100 % and 150 %): from the shortcut's key to the overlay shown
// on every monitor (goal: within 100 ms), from the release of the drag to the
// recognised text in the OCR window, and the program's resident set after 50
// screenshots against after 5 (goal: at most 1.1 times), with every
// temporary file and managed image given back.
//
//   npm run bench:screenshot    (after scripts/build)
//
// It reports the figures; it asserts nothing. The times include one poll of
// the control socket (a few milliseconds).
import { mkdtempSync } from "node:fs";
import { readdir, readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, it } from "vitest";
import {
  canRunProgram,
  connectDesktopControl,
  pickLoopbackTranslator,
  programPage,
  useProgramWithFakeModel,
} from "../tests/e2e/velquistProgram";

const shots = 50;
const baselineAfter = 5;
const leftAlt = 0xa4;
const keyS = 0x53;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
const programTemp = mkdtempSync(join(tmpdir(), "velquist-bench-screenshot-tmp-"));
const filesIn = async (folder: string) => (await readdir(join(programTemp, folder)).catch(() => [])).length;

async function residentBytes(pid: number): Promise<number> {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  const kilobytes = /^VmRSS:\s+(\d+) kB$/m.exec(status)?.[1];
  if (!kilobytes) throw new Error("the program's resident set is not readable");
  return Number(kilobytes) * 1024;
}

const megabytes = (bytes: number) => (bytes / (1024 * 1024)).toFixed(1);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;
const slowest = (values: number[]) => Math.max(...values);

describe.skipIf(!canRunProgram)("screenshot OCR in the real program", () => {
  const session = useProgramWithFakeModel("velquist-bench-screenshot-", {
    desktopControl: true,
    env: { TMPDIR: programTemp },
  });

  it("reports the overlay's and the recognition's times and the resident set", { timeout: 900_000 }, () =>
    session.drive(async (page) => {
      const { fake, program } = session;
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 60_000 });
      await pickLoopbackTranslator(page, fake);
      const desktop = await connectDesktopControl(program);
      await desktop.call("desktop.monitors", {
        monitors: [
          { name: "\\\\.\\DISPLAY1", rect: { left: 0, top: 0, right: 1280, bottom: 800 }, dpi: 96, primary: true },
          { name: "\\\\.\\DISPLAY2", rect: { left: 1280, top: 0, right: 3200, bottom: 1200 }, dpi: 144 },
        ],
      });
      await desktop.call("app.start", {
        image_path: "C:\\Program Files\\Viewer\\viewer.exe",
        windows: [
          {
            class: "ViewerWindow",
            title: "Viewer - lines.png",
            control: "image",
            // Clear of the OCR window, which opens on the primary monitor.
            rect: { left: 1100, top: 280, right: 1700, bottom: 460 },
            drawnText: [
              { text: "The quick brown fox jumps", font: "sans", pixelSize: 24, x: 20, y: 16 },
              { text: "over the lazy dog again", font: "sans", pixelSize: 24, x: 20, y: 64 },
            ],
          },
        ],
      });
      const overlaysShown = async () =>
        (await desktop.call<{ windows: { class: string; visible: boolean }[] }>("window.list")).windows.filter(
          (w) => w.class.startsWith("VelquistNativeScreenshotOverlay") && w.visible,
        ).length;
      const ocrFiles = await filesIn("velquist-ocr");
      const images = await filesIn("velquist-images-com_velquist");
      const toOverlay: number[] = [];
      const toText: number[] = [];
      let ocr: Awaited<ReturnType<typeof programPage>> | undefined;
      let afterBaseline = 0;
      for (let shot = 1; shot <= shots; shot += 1) {
        await desktop.call("cursor.move", { x: 1110, y: 300 });
        await pause(150);
        await desktop.call("key", { vk: leftAlt, up: false });
        await pause(50);
        const pressed = performance.now();
        await desktop.call("key", { vk: keyS, up: false });
        while ((await overlaysShown()) < 2) await pause(1);
        toOverlay.push(performance.now() - pressed);
        await desktop.call("key", { vk: keyS, up: true });
        await desktop.call("key", { vk: leftAlt, up: true });
        await desktop.call("mouse", { action: "down", x: 1110, y: 300 });
        for (let step = 1; step <= 10; step += 1) {
          await pause(16);
          await desktop.call("cursor.move", { x: 1110 + step * 58, y: 300 + step * 15 });
        }
        await pause(80);
        // Each round's text differs from the last only by the capture's key: clear it first.
        if (ocr) await ocr.locator('textarea[name="text"]').fill("");
        const released = performance.now();
        await desktop.call("mouse", { action: "up", x: 1690, y: 450 });
        ocr ??= await programPage(program, "/ocr");
        const text = ocr.locator('textarea[name="text"]');
        const giveUp = performance.now() + 30_000;
        while (!(await text.inputValue().catch(() => "")).includes("lazy")) {
          if (performance.now() > giveUp) throw new Error(`round ${shot}: no recognised text`);
          await pause(2);
        }
        toText.push(performance.now() - released);
        while ((await overlaysShown()) > 0) await pause(5);
        if (shot === baselineAfter) {
          await pause(1000);
          afterBaseline = await residentBytes(program.pid);
        }
      }
      await pause(1000);
      const afterAll = await residentBytes(program.pid);
      console.log(
        `[bench] screenshot OCR, ${shots} rounds: shortcut to overlay on both monitors median ` +
          `${median(toOverlay).toFixed(0)} ms, slowest ${slowest(toOverlay).toFixed(0)} ms (goal 100 ms); ` +
          `release to recognised text median ${median(toText).toFixed(0)} ms, slowest ${slowest(toText).toFixed(0)} ms; ` +
          `RSS after ${baselineAfter} ${megabytes(afterBaseline)} MB, after ${shots} ${megabytes(afterAll)} MB, ` +
          `ratio ${(afterAll / afterBaseline).toFixed(3)} (goal at most 1.1); OCR temporary files ` +
          `${ocrFiles} -> ${await filesIn("velquist-ocr")}, managed images ${images} -> ${await filesIn("velquist-images-com_velquist")}`,
      );
      desktop.close();
    }),
  );
});
