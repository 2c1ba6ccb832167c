// Benchmark: how long the real program takes on the stand-in backend from
// process entry to the main window's "main_ready" (both from its start-up
// trace), and how large the embedded renderer is.
//
//   node bench/startup_to_main_ready.mjs [runs]    (after scripts/build)
import { spawn } from "node:child_process";
import { mkdtemp, readFile, readdir, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const root = resolve(import.meta.dirname, "../..");
const build = resolve(root, process.env.VELQUIST_BUILD_DIR ?? "build");
const program = join(build, "src/velquist");
const runs = Number(process.argv[2] ?? 5);

async function files(dir) {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true }).catch(() => [])) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...(await files(path)));
    else out.push(path);
  }
  return out;
}

async function phases(localData) {
  const found = {};
  for (const path of await files(localData)) {
    if (!/startup-\d+-\d+\.jsonl$/.test(path)) continue;
    for (const line of (await readFile(path, "utf8")).split("\n")) {
      try {
        const record = JSON.parse(line);
        if (record.phase) found[record.phase] = record.epochMs;
      } catch {}
    }
  }
  return found;
}

async function once() {
  const temp = await mkdtemp(join(tmpdir(), "velquist-bench-"));
  const env = { ...process.env, LOCALAPPDATA: join(temp, "local"), VELQUIST_STANDIN_ROOT: join(temp, "standin") };
  delete env.DISPLAY;
  const child = spawn(program, [], { env, stdio: "ignore" });
  try {
    for (;;) {
      const found = await phases(env.LOCALAPPDATA);
      if (found.main_ready && found.process_entry) return found.main_ready - found.process_entry;
      if (child.exitCode !== null) throw new Error(`velquist ended with ${child.exitCode}`);
      await new Promise((done) => setTimeout(done, 20));
    }
  } finally {
    const ended = new Promise((done) => child.once("exit", done));
    child.kill("SIGTERM");
    await ended;
    await rm(temp, { recursive: true, force: true });
  }
}

const times = [];
for (let i = 0; i < runs; i++) times.push(await once());
times.sort((a, b) => a - b);
const dist = await files(join(build, "renderer_dist"));
let plain = 0;
for (const path of dist) plain += (await stat(path)).size;
const table = await stat(join(build, "src/velquist_renderer_assets.cpp")).catch(() => undefined);
console.log(`process entry -> main_ready: median ${times[times.length >> 1]} ms, min ${times[0]} ms, max ${times.at(-1)} ms (${runs} runs)`);
console.log(`embedded renderer: ${dist.length} files, ${plain} bytes before compression${table ? `; generated table source ${table.size} bytes` : ""}`);
