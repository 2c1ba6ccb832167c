// Benchmark: how long the real program takes on the stand-in backend from
// its spawn to the main window's "main_ready" (from its start-up trace), as
// the floors count from theirs, beside two floors measured in the same run,
// interleaved: the same
// headless Chromium with a fresh profile, spawn until a small page reports
// its load, and spawn until the built renderer's main page (the embedded
// bundle, served over loopback HTTP) reports its load. Also how large the
// embedded renderer is. With
// VELQUIST_BENCH_BASELINE naming another build directory, that build's
// program runs in every round too, so a change and the build before it are
// measured against one floor under the same load.
//
//   node bench/startup_to_main_ready.mjs [runs]    (after scripts/build)
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { mkdtemp, readFile, readdir, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const root = resolve(import.meta.dirname, "../..");
const build = resolve(root, process.env.VELQUIST_BUILD_DIR ?? "build");
const program = join(build, "src/velquist");
const baselineBuild = process.env.VELQUIST_BENCH_BASELINE
  ? resolve(root, process.env.VELQUIST_BENCH_BASELINE)
  : undefined;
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

async function once(program) {
  const temp = await mkdtemp(join(tmpdir(), "velquist-bench-"));
  const env = { ...process.env, LOCALAPPDATA: join(temp, "local"), VELQUIST_STANDIN_ROOT: join(temp, "standin") };
  delete env.DISPLAY;
  // The trace's times are the system clock's, in milliseconds.
  const spawned = Date.now();
  const child = spawn(program, [], { env, stdio: "ignore" });
  try {
    for (;;) {
      const found = await phases(env.LOCALAPPDATA);
      if (found.main_ready && found.process_entry)
        return { fromSpawn: found.main_ready - spawned, fromEntry: found.main_ready - found.process_entry };
      if (child.exitCode !== null) throw new Error(`velquist ended with ${child.exitCode}`);
      await new Promise((done) => setTimeout(done, 20));
    }
  } finally {
    const ended = new Promise((done) => child.once("exit", done));
    child.kill("SIGTERM");
    await ended;
    await rm(temp, { recursive: true, force: true, maxRetries: 10 });
  }
}

// The page calls back on its load event; the floor ends when that call arrives.
const loads = new Map();
const distFolder = join(build, "renderer_dist");
const loadReport = `<script>addEventListener("load", () => fetch("/loaded/" + location.hash.slice(1)));</script>`;
const contentTypes = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".wasm": "application/wasm",
  ".woff2": "font/woff2",
};
const server = createServer(async (request, response) => {
  const loaded = /^\/loaded\/(\d+)$/.exec(request.url ?? "");
  if (loaded) {
    loads.get(loaded[1])?.();
    response.writeHead(204).end();
    return;
  }
  // The built bundle: its main page with the load report, its files as they are.
  const bundled = /^\/bundle(\/[^?#]*)/.exec(request.url ?? "");
  const asset = bundled ? null : /^(\/(?:assets\/)?[^/?#]+\.[a-z0-9]+)(?:[?#].*)?$/.exec(request.url ?? "");
  if (bundled || (asset && asset[1] !== "/")) {
    const path = bundled ? (bundled[1] === "/" ? "/index.html" : bundled[1]) : asset[1];
    const file = resolve(distFolder, `.${path}`);
    if (!file.startsWith(distFolder)) {
      response.writeHead(404).end();
      return;
    }
    try {
      let body = await readFile(file);
      if (path === "/index.html") body = Buffer.from(String(body).replace("</head>", `${loadReport}</head>`));
      const type = contentTypes[path.slice(path.lastIndexOf("."))] ?? "application/octet-stream";
      response.writeHead(200, { "content-type": type }).end(body);
    } catch {
      response.writeHead(404).end();
    }
    return;
  }
  response.writeHead(200, { "content-type": "text/html" });
  response.end(`<!doctype html><title>floor</title><p>small page</p><script>
    addEventListener("load", () => fetch("/loaded/" + location.hash.slice(1)));
  </script>`);
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const floorUrl = `http://127.0.0.1:${server.address().port}/`;

// The switches the stand-in gives its browser, without the debugging pipe.
const browserSwitches = [
  "--headless=new",
  "--disable-features=WebUIOmniboxPopup,WebUIOmniboxFullPopup,WebUIOmniboxAimPopup",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-default-browser-check",
  ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
];

let floorRuns = 0;
async function floorOnce(url = floorUrl) {
  const temp = await mkdtemp(join(tmpdir(), "velquist-bench-floor-"));
  const id = String(++floorRuns);
  const loaded = new Promise((done) => loads.set(id, done));
  const started = performance.now();
  const child = spawn("/usr/bin/chromium", [...browserSwitches, `--user-data-dir=${temp}`, `${url}#${id}`], {
    stdio: "ignore",
  });
  const ended = new Promise((done) => child.once("exit", done));
  try {
    const outcome = await Promise.race([loaded.then(() => "loaded"), ended.then(() => "ended")]);
    if (outcome !== "loaded") throw new Error("the floor's browser ended before its page loaded");
    return Math.round(performance.now() - started);
  } finally {
    loads.delete(id);
    child.kill("SIGTERM");
    await ended;
    await rm(temp, { recursive: true, force: true, maxRetries: 10 });
  }
}

const times = [];
const fromEntries = [];
const floors = [];
const bundleFloors = [];
const baselines = [];
const baselineFromEntries = [];
const timeOnce = async (path, series, fromEntry) => {
  const measured = await once(path);
  series.push(measured.fromSpawn);
  fromEntry.push(measured.fromEntry);
};
for (let i = 0; i < runs; i++) {
  // With a baseline, every other round starts it first, so neither build
  // always runs in the other's wake.
  const baselineFirst = baselineBuild && i % 2 === 1;
  if (baselineFirst) await timeOnce(join(baselineBuild, "src/velquist"), baselines, baselineFromEntries);
  await timeOnce(program, times, fromEntries);
  floors.push(await floorOnce());
  bundleFloors.push(await floorOnce(`${floorUrl}bundle/`));
  if (baselineBuild && !baselineFirst)
    await timeOnce(join(baselineBuild, "src/velquist"), baselines, baselineFromEntries);
}
server.close();
// Each round's own ratio, taken before the series are sorted: a round run
// while the machine is busy slows the program and its floors together.
const ratiosTo = (series, floor) => series.map((value, i) => value / floor[i]).sort((a, b) => a - b);
const bundleRatios = ratiosTo(times, bundleFloors);
const baselineBundleRatios = ratiosTo(baselines, bundleFloors);
const toBaselineRatios = ratiosTo(times, baselines);
times.sort((a, b) => a - b);
fromEntries.sort((a, b) => a - b);
baselineFromEntries.sort((a, b) => a - b);
floors.sort((a, b) => a - b);
bundleFloors.sort((a, b) => a - b);
baselines.sort((a, b) => a - b);
const median = (values) => values[values.length >> 1];
const dist = await files(join(build, "renderer_dist"));
let plain = 0;
for (const path of dist) plain += (await stat(path)).size;
const table = await stat(join(build, "src/velquist_renderer_assets.cpp")).catch(() => undefined);
console.log(
  `spawn -> main_ready: median ${median(times)} ms, min ${times[0]} ms, max ${times.at(-1)} ms (${runs} runs)`,
);
console.log(`process entry -> main_ready: median ${median(fromEntries)} ms`);
console.log(
  `floor, bare headless Chromium spawn -> small page loaded: median ${median(floors)} ms, min ${floors[0]} ms, max ${floors.at(-1)} ms`,
);
console.log(`ratio of medians: ${(median(times) / median(floors)).toFixed(2)}`);
console.log(
  `floor, bare headless Chromium spawn -> built main page over loopback HTTP loaded: median ${median(bundleFloors)} ms, min ${bundleFloors[0]} ms, max ${bundleFloors.at(-1)} ms`,
);
console.log(`ratio of medians to the bundle floor: ${(median(times) / median(bundleFloors)).toFixed(2)}`);
console.log(`median of the rounds' ratios to the bundle floor: ${median(bundleRatios).toFixed(2)}`);
if (baselineBuild) {
  console.log(
    `baseline ${baselineBuild}, spawn -> main_ready: median ${median(baselines)} ms, min ${baselines[0]} ms, max ${baselines.at(-1)} ms`,
  );
  console.log(`baseline process entry -> main_ready: median ${median(baselineFromEntries)} ms`);
  console.log(`baseline ratio of medians: ${(median(baselines) / median(floors)).toFixed(2)}`);
  console.log(
    `baseline ratio of medians to the bundle floor: ${(median(baselines) / median(bundleFloors)).toFixed(2)}`,
  );
  console.log(`baseline median of the rounds' ratios to the bundle floor: ${median(baselineBundleRatios).toFixed(2)}`);
  console.log(
    `median of the rounds' ratios of this build to the baseline: ${median(toBaselineRatios).toFixed(3)} (${toBaselineRatios[0].toFixed(2)}-${toBaselineRatios.at(-1).toFixed(2)})`,
  );
}
console.log(
  `embedded renderer: ${dist.length} files, ${plain} bytes before compression${table ? `; generated table source ${table.size} bytes` : ""}`,
);
