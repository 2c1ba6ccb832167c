// Benchmark: the real program's resident set while its main page imports
// screenshot-sized images into the managed store, reads each back and gives
// it back, as the OCR window does with a dropped image: the program's RSS
// after 100 imports against after 10 (the goal: at most 1.1 times).
//
//   npm run bench:images    (after scripts/build)
//
// It reports the figures; it asserts nothing.
import { readFile } from "node:fs/promises";
import { afterAll, beforeAll, describe, it } from "vitest";
import { patternedPng } from "../tests/e2e/pngImages";
import { canRunProgram, type RunningProgram, startVelquist } from "../tests/e2e/velquistProgram";

let program: RunningProgram;
const imports = 100;
const baselineAfter = 10;

interface Bridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
}

// The program's own resident set, in bytes (the browser's processes are its children, not counted).
async function residentBytes(pid: number): Promise<number> {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  const kilobytes = /^VmRSS:\s+(\d+) kB$/m.exec(status)?.[1];
  if (!kilobytes) throw new Error("the program's resident set is not readable");
  return Number(kilobytes) * 1024;
}

const megabytes = (bytes: number) => (bytes / (1024 * 1024)).toFixed(1);

describe.skipIf(!canRunProgram)("managed images imported and given back by the real program", () => {
  beforeAll(async () => {
    program = await startVelquist("velquist-bench-images-");
    await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 60_000 });
  }, 120_000);

  afterAll(async () => {
    await program?.stop();
  });

  // One import, read back and release, from the page.
  const roundTrip = (bytes: Buffer) =>
    program.page.evaluate(async (base64) => {
      const bridge = (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__;
      const raw = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const handle = await bridge.invoke("import_managed_image", raw);
      await bridge.invoke("read_managed_image", { handle });
      const released = (await bridge.invoke("release_managed_image", { handle })) as { deleted?: boolean };
      if (released.deleted !== true) throw new Error("an image was not removed when given back");
    }, bytes.toString("base64"));

  // Measured the same way each time: the answers in, a moment for the program's
  // own deferred work, then the figure.
  const settledResidentBytes = async () => {
    await new Promise((done) => setTimeout(done, 1000));
    return residentBytes(program.pid);
  };

  it("reports the resident set after 10 and after 100 imports", { timeout: 600_000 }, async () => {
    const started = await settledResidentBytes();
    let afterBaseline = 0;
    let encoded = 0;
    for (let i = 1; i <= imports; i += 1) {
      const bytes = patternedPng(1280, 720, i);
      encoded = bytes.length;
      await roundTrip(bytes);
      if (i === baselineAfter) afterBaseline = await settledResidentBytes();
    }
    const afterAll = await settledResidentBytes();
    console.log(
      `[bench] managed images of ${megabytes(encoded)} MB (1280x720 PNG): program RSS at start ${megabytes(started)} MB, ` +
        `after ${baselineAfter} imports ${megabytes(afterBaseline)} MB, after ${imports} ${megabytes(afterAll)} MB, ` +
        `ratio ${(afterAll / afterBaseline).toFixed(3)} (goal at most 1.1)`,
    );
  });
});
