// Files the real program reads on another's behalf: a package file that is a
// link to an endless device is refused at once, from the page and as a start
// argument, with the program's memory unchanged; the page cannot read the
// program's credentials through a local appcast nor copy them into an
// extension's folder through a hard link, nor the program's own environment,
// the person's dot-files or the system's files.
import { linkSync, mkdtempSync, symlinkSync, writeFileSync } from "node:fs";
import { mkdir, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  eventually,
  invokeFromPage,
  type RunningProgram,
  startVelquist,
  useProgramWithFakeModel,
} from "./velquistProgram";

// Each source is refused as an extension's data file, and no copy of any is there.
async function expectNoDataFileFrom(page: Page, sources: readonly string[]): Promise<void> {
  const instance = { origin: "community", localId: "acme-tools.notes", suffix: "default" };
  for (const sourcePath of sources) {
    const copied = await invokeFromPage(page, "extension_replace_data_file_from_path", {
      ...instance,
      sourcePath,
      targetPath: "copy.txt",
    });
    expect(copied, sourcePath).toEqual({ ok: false, error: `Source file not allowed: ${sourcePath}` });
  }
  const read = await invokeFromPage(page, "extension_file_read_text", { ...instance, path: "copy.txt" });
  expect(read.ok).toBe(false);
}

// The resident memory of the program's own process, in bytes.
async function residentBytes(pid: number): Promise<number> {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  const kilobytes = Number(/^VmRSS:\s+(\d+) kB$/m.exec(status)?.[1] ?? Number.NaN);
  return kilobytes * 1024;
}

// Far above what a refusal costs, far below what reading the device took
// (gigabytes in seconds). A program past the guard is ended at once, so a
// regression cannot take the machine's memory with it.
const growthLimitBytes = 256 * 1024 * 1024;
const guardBytes = 2 * 1024 * 1024 * 1024;

// Runs `work` while watching the program's memory; answers the growth.
async function watchingMemory<T>(
  program: RunningProgram,
  work: () => Promise<T>,
): Promise<{ value: T; grown: number }> {
  const before = await residentBytes(program.pid);
  let peak = before;
  let stopped = false;
  const watch = (async () => {
    while (!stopped) {
      const now = await residentBytes(program.pid).catch(() => peak);
      peak = Math.max(peak, now);
      if (now > guardBytes) {
        process.kill(program.pid, "SIGKILL");
        return;
      }
      await new Promise((done) => setTimeout(done, 50));
    }
  })();
  try {
    const value = await work();
    peak = Math.max(peak, await residentBytes(program.pid));
    return { value, grown: peak - before };
  } finally {
    stopped = true;
    await watch;
  }
}

async function findFile(root: string, name: string): Promise<string | undefined> {
  for (const entry of await readdir(root, { recursive: true, withFileTypes: true }).catch(() => [])) {
    if (entry.isFile() && entry.name === name) return join(entry.parentPath, entry.name);
  }
  return undefined;
}

describe.skipIf(!canRunProgram)("files read from outside by the real program", () => {
  let program: RunningProgram;
  let stopProgram: (() => Promise<void>) | undefined;
  // The person's home as the program sees it, with a shell start-up file in it.
  const home = mkdtempSync(join(tmpdir(), "velquist-outside-home-"));
  const bashrc = join(home, ".bashrc");
  writeFileSync(bashrc, "export TOKEN=never-read\n");
  beforeAll(async () => {
    program = await startVelquist("velquist-outside-files-", (stop) => (stopProgram = stop), {
      env: { HOME: home },
      // As a person keeps the program's output: a file of their own.
      outputFile: join(home, "velquist-output.log"),
    });
  }, testLimitMs);
  afterAll(async () => {
    await stopProgram?.();
    await rm(home, { recursive: true, force: true });
  }, testLimitMs);

  it(
    "refuses a package that leads to an endless device at once, with its memory unchanged",
    async () => {
      const packages = join(program.temp, "packages");
      await mkdir(packages, { recursive: true });
      const zero = join(packages, "zero.velqext");
      symlinkSync("/dev/zero", zero);
      for (const command of ["extension_install_from_file", "extension_inspect_package_file"]) {
        const { value, grown } = await watchingMemory(program, () =>
          invokeFromPage(program.page, command, { path: zero }),
        );
        expect(value, command).toEqual({ ok: false, error: "Failed to read file: not a regular file" });
        expect(grown, command).toBeLessThan(growthLimitBytes);
      }
      expect(program.exitText()).toBeUndefined();
    },
    testLimitMs,
  );

  it(
    "answers no credentials through a local appcast or a data file copied in, however they are named",
    async () => {
      const { page } = program;
      // A secret kept the older way, in the config folder beside the settings.
      const settings = await eventually(
        "the settings store",
        () => findFile(program.temp, "settings.json"),
        program.exitText,
      );
      const credentials = join(settings, "..", "credentials.json");
      await writeFile(credentials, JSON.stringify({ apiKey: "sk-secret-never-read" }), { mode: 0o600 });
      const outside = join(program.temp, "outside");
      await mkdir(outside, { recursive: true });
      linkSync(credentials, join(outside, "feed.json"));
      symlinkSync(credentials, join(outside, "linked.json"));
      await writeFile(join(outside, "appcast.json"), '{"versions":[]}');

      for (const path of [credentials, join(outside, "feed.json"), join(outside, "linked.json")]) {
        const read = await invokeFromPage(page, "extension_read_local_appcast", { path });
        expect(read, path).toEqual({ ok: false, error: `Local appcast not allowed: ${path}` });
      }
      expect(
        await invokeFromPage(page, "extension_read_local_appcast", { path: join(outside, "appcast.json") }),
      ).toEqual({
        ok: true,
        value: '{"versions":[]}',
      });

      await expectNoDataFileFrom(page, [join(outside, "feed.json"), "/proc/self/environ", bashrc, "/etc/passwd"]);
      expect(program.exitText()).toBeUndefined();
    },
    testLimitMs,
  );

  it(
    "answers nothing from hidden places at any depth, another profile's stores or its own descriptors",
    async () => {
      const { page, pid } = program;
      const put = async (path: string, text: string) => {
        await mkdir(join(path, ".."), { recursive: true });
        await writeFile(path, text, { mode: 0o600 });
      };
      const logins = join(home, "snap", "firefox", "common", ".mozilla", "firefox", "p.default", "logins.json");
      await put(logins, '{"logins":["never-read"]}');
      const gitConfig = join(home, "Documents", ".git", "config");
      await put(gitConfig, "[remote] url = https://token@example.invalid\n");
      const sshKey = join(home, ".ssh", "id_ed25519");
      await put(sshKey, "-----BEGIN OPENSSH PRIVATE KEY-----\n");
      const outside = join(program.temp, "elsewhere");
      await mkdir(outside, { recursive: true });
      const linkedKey = join(outside, "key");
      linkSync(sshKey, linkedKey);
      // Another profile of the program, as a second VELQUIST_STANDIN_ROOT keeps it.
      const otherRoot = mkdtempSync(join(tmpdir(), "velquist-other-profile-"));
      const otherCredentials = join(otherRoot, "credentials", "current-user.json");
      await put(otherCredentials, '{"credentials":[{"secret":"never-read"}]}');
      // The person's own file deep in their folders is still theirs to hand in.
      const feed = join(home, "Documents", "feeds", "feed.json");
      await put(feed, '{"versions":[]}');
      try {
        expect(await invokeFromPage(page, "extension_read_local_appcast", { path: feed })).toEqual({
          ok: true,
          value: '{"versions":[]}',
        });
        for (const path of [logins, otherCredentials]) {
          const read = await invokeFromPage(page, "extension_read_local_appcast", { path });
          expect(read, path).toEqual({ ok: false, error: `Local appcast not allowed: ${path}` });
        }
        const sources = [
          logins,
          gitConfig,
          linkedKey,
          otherCredentials,
          "/dev/fd/1",
          "/dev/stdout",
          "/proc/self/fd/2",
          `/proc/${pid}/fd/1`,
        ];
        await expectNoDataFileFrom(page, sources);
        expect(program.exitText()).toBeUndefined();
      } finally {
        await rm(otherRoot, { recursive: true, force: true });
      }
    },
    testLimitMs,
  );
});

describe.skipIf(!canRunProgram)("a package path given at start that leads to an endless device", () => {
  const folder = mkdtempSync(join(tmpdir(), "velquist-zero-package-"));
  const zero = join(folder, "zero.velqext");
  symlinkSync("/dev/zero", zero);
  const session = useProgramWithFakeModel("velquist-zero-package-", { args: [zero] });
  afterAll(() => rm(folder, { recursive: true, force: true }));

  it(
    "is refused with the page's notice, and the program's memory stays flat",
    () =>
      session.drive(async (page) => {
        const { program } = session;
        const { grown } = await watchingMemory(program, async () => {
          await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
          const notice = page.locator('[data-field="extensions-notice"][data-kind="error"]');
          await notice.waitFor({ timeout: stepLimitMs });
          await page.screenshot({ path: join(session.shots, "refused-at-start.png"), fullPage: true });
        });
        expect(grown).toBeLessThan(growthLimitBytes);
        expect(program.exitText()).toBeUndefined();
      }),
    testLimitMs,
  );
});
