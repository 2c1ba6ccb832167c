// Benchmark: how long the real program takes on the stand-in backend from
// its spawn to the main window's "main_ready" (from its start-up trace), as
// the floors count from theirs, beside floors measured in the same run,
// interleaved (each round starts them in a new order): the same headless
// Chromium with the stand-in's switches and a fresh profile, spawn until a
// small page reports its load, and spawn until the built renderer's main page
// (the embedded bundle, served over loopback HTTP) reports its load and the
// frame after its first render (the page drawn: after it the program only
// reports its readiness; its load event comes before the application has
// even asked for its page's modules). Every round starts each program on a
// new profile and configuration. Also how large the embedded renderer is.
// With VELQUIST_BENCH_BEFORE naming another build's program (or
// VELQUIST_BENCH_BASELINE its build directory) that program runs in every
// round too, so a change and the build before it are measured against the
// same floors under the same load.
//
//   node bench/startup_to_main_ready.mjs [runs]    (after scripts/build)
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { mkdtemp, readFile, readdir, rm, stat } from "node:fs/promises";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { programBrowserSwitches } from "./programBrowserSwitches.mjs";

const root = resolve(import.meta.dirname, "../..");
const build = resolve(root, process.env.VELQUIST_BUILD_DIR ?? "build");
const program = join(build, "src/velquist");
// The build before: VELQUIST_BENCH_BEFORE names its program, or
// VELQUIST_BENCH_BASELINE its build directory.
const baselineBuild = process.env.VELQUIST_BENCH_BEFORE
  ? resolve(root, process.env.VELQUIST_BENCH_BEFORE)
  : process.env.VELQUIST_BENCH_BASELINE
    ? join(resolve(root, process.env.VELQUIST_BENCH_BASELINE), "src/velquist")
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

// The pages call back on their load event, and the bundle's page also once
// the frame after its first render is laid out (its root holds the page; the
// program's "main_ready" follows that frame and two readiness calls); a floor
// ends when its calls have arrived.
const reports = new Map();
const distFolder = join(build, "renderer_dist");
const bundleReports = `<script>addEventListener("load", () => fetch("/loaded/" + location.hash.slice(1) + "/load"));
new MutationObserver((_, watcher) => {
  if (!document.getElementById("root")?.firstElementChild) return;
  watcher.disconnect();
  requestAnimationFrame(() => setTimeout(() => fetch("/loaded/" + location.hash.slice(1) + "/render")));
}).observe(document, { childList: true, subtree: true });</script>`;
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
  const loaded = /^\/loaded\/(\d+)\/(load|render)$/.exec(request.url ?? "");
  if (loaded) {
    reports.get(loaded[1])?.(loaded[2]);
    response.writeHead(204).end();
    return;
  }
  // The built bundle: its main page with the reports, its files as they are.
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
      if (path === "/index.html") body = Buffer.from(String(body).replace("</head>", `${bundleReports}</head>`));
      const type = contentTypes[path.slice(path.lastIndexOf("."))] ?? "application/octet-stream";
      response.writeHead(200, { "content-type": type }).end(body);
    } catch {
      response.writeHead(404).end();
    }
    return;
  }
  response.writeHead(200, { "content-type": "text/html" });
  response.end(`<!doctype html><title>floor</title><p>small page</p><script>
    addEventListener("load", () => fetch("/loaded/" + location.hash.slice(1) + "/load"));
  </script>`);
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const floorUrl = `http://127.0.0.1:${server.address().port}/`;

// Milliseconds from the browser's spawn until each awaited report arrived.
let floorRuns = 0;
async function floorOnce(url, awaited) {
  const temp = await mkdtemp(join(tmpdir(), "velquist-bench-floor-"));
  const id = String(++floorRuns);
  const times = {};
  let allIn;
  const arrived = new Promise((done) => {
    allIn = done;
  });
  const started = performance.now();
  reports.set(id, (what) => {
    times[what] ??= Math.round(performance.now() - started);
    if (awaited.every((name) => times[name] !== undefined)) allIn();
  });
  const child = spawn("/usr/bin/chromium", [...programBrowserSwitches, `--user-data-dir=${temp}`, `${url}#${id}`], {
    stdio: "ignore",
  });
  const ended = new Promise((done) => child.once("exit", done));
  try {
    const outcome = await Promise.race([arrived.then(() => "loaded"), ended.then(() => "ended")]);
    if (outcome !== "loaded") throw new Error("the floor's browser ended before its page reported");
    return times;
  } finally {
    reports.delete(id);
    child.kill("SIGTERM");
    await ended;
    await rm(temp, { recursive: true, force: true, maxRetries: 10 });
  }
}

const series = {
  program: [],
  programFromEntry: [],
  baseline: [],
  baselineFromEntry: [],
  smallFloor: [],
  bundleLoaded: [],
  bundleRendered: [],
};
const steps = [
  async () => {
    const measured = await once(program);
    series.program.push(measured.fromSpawn);
    series.programFromEntry.push(measured.fromEntry);
  },
  async () => {
    const times = await floorOnce(`${floorUrl}bundle/`, ["load", "render"]);
    series.bundleLoaded.push(times.load);
    series.bundleRendered.push(times.render);
  },
  async () => series.smallFloor.push((await floorOnce(floorUrl, ["load"])).load),
];
if (baselineBuild) {
  steps.splice(1, 0, async () => {
    const measured = await once(baselineBuild);
    series.baseline.push(measured.fromSpawn);
    series.baselineFromEntry.push(measured.fromEntry);
  });
}
const loadAtStart = loadavg();
for (let i = 0; i < runs; i++) {
  // Each round starts with another of them, so none always runs in another's wake.
  for (let k = 0; k < steps.length; k++) await steps[(i + k) % steps.length]();
}
const loadAtEnd = loadavg();
server.close();
// Each round's own ratio: a round run while the machine is busy slows the
// program and its floors together.
const ratiosTo = (values, floor) => values.map((value, i) => value / floor[i]).sort((a, b) => a - b);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
};
const spread = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `median ${median(sorted)} ms, min ${sorted[0]} ms, max ${sorted.at(-1)} ms`;
};
const ratioLine = (values, floor) => {
  const ratios = ratiosTo(values, floor);
  return `${median(ratios).toFixed(2)} (${ratios[0].toFixed(2)}-${ratios.at(-1).toFixed(2)})`;
};
const load = (values) => values.map((value) => value.toFixed(1)).join(" ");
console.log(`load average at the start ${load(loadAtStart)}, at the end ${load(loadAtEnd)}; ${runs} rounds`);
console.log(`spawn -> main_ready: ${spread(series.program)}`);
console.log(`process entry -> main_ready: median ${median(series.programFromEntry)} ms`);
console.log(`floor, bare headless Chromium spawn -> small page loaded: ${spread(series.smallFloor)}`);
console.log(`floor, the same -> built main page over loopback HTTP loaded: ${spread(series.bundleLoaded)}`);
console.log(`floor, the same -> built main page over loopback HTTP rendered: ${spread(series.bundleRendered)}`);
console.log(
  `median of the rounds' ratios to the rendered bundle floor: ${ratioLine(series.program, series.bundleRendered)}`,
);
console.log(
  `median of the rounds' ratios to the loaded bundle floor: ${ratioLine(series.program, series.bundleLoaded)}`,
);
if (baselineBuild) {
  console.log(`before ${baselineBuild}, spawn -> main_ready: ${spread(series.baseline)}`);
  console.log(`before, process entry -> main_ready: median ${median(series.baselineFromEntry)} ms`);
  console.log(
    `before, median of the rounds' ratios to the rendered bundle floor: ${ratioLine(series.baseline, series.bundleRendered)}`,
  );
  console.log(
    `before, median of the rounds' ratios to the loaded bundle floor: ${ratioLine(series.baseline, series.bundleLoaded)}`,
  );
  console.log(
    `median of the rounds' ratios of this build to the one before: ${ratioLine(series.program, series.baseline)}`,
  );
}
const dist = await files(join(build, "renderer_dist"));
let plain = 0;
for (const path of dist) plain += (await stat(path)).size;
const table = await stat(join(build, "src/velquist_renderer_assets.cpp")).catch(() => undefined);
console.log(
  `embedded renderer: ${dist.length} files, ${plain} bytes before compression${table ? `; generated table source ${table.size} bytes` : ""}`,
);
