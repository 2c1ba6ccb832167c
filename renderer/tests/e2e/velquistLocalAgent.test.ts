// The Local Agent translator in the real program: a real local program (a
// stand-in for Claude Code, written by the test) is started by the
// extension, fed the prompt on its standard input, and its streamed output
// becomes the translation. A translation still running when the user quits
// from the tray menu leaves no process behind: the program ends the
// program's whole tree, a child it started included.
import { chmod, readdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DesktopControl } from "./desktopControl";
import { stepLimitMs, testLimitMs } from "./limits";
import { canRunProgram, eventually, screenshotFolder, startVelquist, type RunningProgram } from "./velquistProgram";

// Answers as Claude Code's stream-json does; "wait forever" starts a child of
// its own and never answers. Every process of it carries its own path.
const fakeAgent = `#!/usr/bin/python3
import json, subprocess, sys, time
if "--grandchild" in sys.argv:
    time.sleep(600)
    sys.exit(0)
if "--input-format" in sys.argv:
    sys.stdin.readline()
    print(json.dumps({"type": "control_response", "response": {"subtype": "success",
        "request_id": "velquist-model-catalog", "response": {"models": [
            {"value": "default"}, {"value": "fake-sonnet", "displayName": "Fake Sonnet"}]}}}), flush=True)
    sys.stdin.read()
    sys.exit(0)
prompt = sys.stdin.read()
text = prompt.split("<text>\\n", 1)[-1].split("\\n</text>", 1)[0]
print(json.dumps({"type": "system", "subtype": "init", "tools": [], "mcp_servers": [], "slash_commands": []}), flush=True)
if "wait forever" in text:
    subprocess.Popen([sys.executable, sys.argv[0], "--grandchild"])
    time.sleep(600)
model = sys.argv[sys.argv.index("--model") + 1]
print(json.dumps({"type": "result", "subtype": "success", "result": "[" + model + "] " + text.upper()}), flush=True)
`;

// Answers as the Codex CLI's app server does: JSON lines, one ephemeral
// thread a turn, the answer streamed in two pieces.
const fakeCodex = `#!/usr/bin/python3
import json, sys
if "--version" in sys.argv:
    print("codex-cli 0.130.0", flush=True)
    sys.exit(0)
def send(message):
    print(json.dumps(message), flush=True)
for line in sys.stdin:
    message = json.loads(line)
    method, params, ident = message.get("method"), message.get("params") or {}, message.get("id")
    if ident is None:
        continue
    if method == "initialize":
        send({"id": ident, "result": {"userAgent": "fake-codex"}})
    elif method == "model/list":
        send({"id": ident, "result": {"data": [{"model": "gpt-fake", "displayName": "GPT Fake"}], "nextCursor": None}})
    elif method == "thread/start":
        send({"id": ident, "result": {"thread": {"id": "thread-1", "ephemeral": params.get("ephemeral") is True}}})
    elif method == "turn/start":
        send({"id": ident, "result": {"turn": {"id": "turn-1"}}})
        prompt = params["input"][0]["text"]
        text = prompt.split("<text>\\n", 1)[-1].split("\\n</text>", 1)[0]
        answer = "[" + params["model"] + "] " + text.upper()
        ids = {"threadId": "thread-1", "turnId": "turn-1"}
        send({"method": "item/started", "params": dict(ids, item={"type": "agentMessage", "id": "m"})})
        half = len(answer) // 2
        for piece in (answer[:half], answer[half:]):
            send({"method": "item/agentMessage/delta", "params": dict(ids, delta=piece)})
        send({"method": "item/completed", "params": dict(ids, item={"type": "agentMessage", "id": "m", "text": answer})})
        send({"method": "turn/completed", "params": dict(ids, turn={"id": "turn-1", "status": "completed"})})
    else:
        send({"id": ident, "result": {}})
`;

// Processes whose command line names the fake agent.
async function agentProcesses(agentPath: string): Promise<number[]> {
  const found: number[] = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const commandLine = await readFile(`/proc/${entry}/cmdline`, "utf8").catch(() => "");
    const state = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    if (!commandLine.split("\0").includes(agentPath)) continue;
    if (/\) Z /.test(state)) continue;
    found.push(Number(entry));
  }
  return found;
}

const localAgentId = "extension:official/velquist.local-agent-translator";

describe.skipIf(!canRunProgram)("Local Agent translator in the real program", () => {
  let program: RunningProgram | undefined;
  let stopProgram: (() => Promise<void>) | undefined;
  let shots = "";
  let agentPath = "";
  let codexPath = "";

  beforeAll(async () => {
    shots = await screenshotFolder("velquist-local-agent-");
    program = await startVelquist("velquist-local-agent-", (stop) => (stopProgram = stop), { desktopControl: true });
    agentPath = join(program.temp, "fake-claude");
    await writeFile(agentPath, fakeAgent);
    await chmod(agentPath, 0o755);
    codexPath = join(program.temp, "fake-codex");
    await writeFile(codexPath, fakeCodex);
    await chmod(codexPath, 0o755);
  }, testLimitMs);

  afterAll(async () => {
    await stopProgram?.();
  }, testLimitMs);

  async function configure(page: Page, agent: "codex" | "claude", path: string, model: string): Promise<void> {
    await page.click('nav [data-section="translate"]');
    const settings = page.locator('form[aria-label="Local Agent settings"]');
    // A second click on the service would fold its open settings away.
    if (!(await settings.isVisible())) await page.click(`[data-service="${localAgentId}"]`);
    await settings.locator('select[name="agent"]').selectOption(agent);
    await settings.locator('input[name="executablePath"]').fill(path);
    await settings.locator('input[name="model"]').fill(model);
    await settings.locator('button[type="submit"]').click();
    await page.waitForSelector('[data-field="settings-note"]:text("Saved.")', { timeout: stepLimitMs });
    await page.screenshot({ path: join(shots, `settings-${agent}.png`), fullPage: true });
    await page.locator('select[name="service"]').selectOption({ label: "Local Agent" });
  }

  it(
    "translates through the local program and ends it with the program",
    async () => {
      const running = program!;
      const page = running.page;
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      // The Codex CLI first: its app-server session streams the answer.
      await configure(page, "codex", codexPath, "gpt-fake");
      await page.locator('select[name="target"]').selectOption("fr");
      await page.locator('textarea[name="text"]').fill("Hello codex");
      await page.click('button[data-action="translate"]');
      const output = page.locator('output[data-field="translation"]');
      await page.waitForSelector('output[data-field="translation"][data-status="done"]', { timeout: stepLimitMs });
      expect((await output.textContent())?.trim()).toBe("[gpt-fake] HELLO CODEX");
      await page.screenshot({ path: join(shots, "translated-codex.png"), fullPage: true });
      // Its session outlives the turn, for the next one.
      expect((await agentProcesses(codexPath)).length).toBe(1);

      await configure(page, "claude", agentPath, "fake-sonnet");
      await page.locator('textarea[name="text"]').fill("Hello local agent");
      await page.click('button[data-action="translate"]');
      await page.waitForSelector('output[data-field="translation"][data-status="done"]', { timeout: stepLimitMs });
      expect((await output.textContent())?.trim()).toBe("[fake-sonnet] HELLO LOCAL AGENT");
      await page.screenshot({ path: join(shots, "translated.png"), fullPage: true });
      // The finished call's process has gone with its invocation.
      await eventually(
        "the finished run's process ended",
        async () => ((await agentProcesses(agentPath)).length === 0 ? true : undefined),
        running.exitText,
      );

      // A run that does not answer: the agent and a child of its own are running.
      await page.locator('textarea[name="text"]').fill("wait forever");
      await page.click('button[data-action="translate"]');
      const waiting = await eventually(
        "the agent and its child running",
        async () => {
          const found = await agentProcesses(agentPath);
          return found.length >= 2 ? found : undefined;
        },
        running.exitText,
      );
      expect(waiting.length).toBe(2);

      // The user quits from the tray icon's menu, as a person does.
      const channel = await DesktopControl.connect(running.controlSocket!);
      try {
        await channel.call("tray.click", { tooltip: "Vel Quist", button: "right" });
        const menu = await eventually(
          "the tray menu",
          async () => {
            const shown = await channel
              .call<{ items: Array<{ id: string; text: string; rect: Record<string, number> }> }>("tray.menu")
              .catch(() => undefined);
            return shown?.items?.length ? shown : undefined;
          },
          running.exitText,
        );
        // The menu is the capsule window's page, shown beside the icon.
        const capsule = await eventually(
          "the tray menu on screen",
          async () => {
            const windows = await channel.call<{ windows: Array<Record<string, unknown>> }>("window.list");
            return windows.windows.find((w) => w.label === "capsule" && w.visible === true) as
              | { client_rect: Record<string, number>; dpi: number }
              | undefined;
          },
          running.exitText,
        );
        const quit = menu.items.find((item) => item.text === "Quit Vel Quist")!;
        const scale = capsule.dpi / 96;
        const x = capsule.client_rect.left + Math.round(((quit.rect.left + quit.rect.right) / 2) * scale);
        const y = capsule.client_rect.top + Math.round(((quit.rect.top + quit.rect.bottom) / 2) * scale);
        await channel.call("cursor.move", { x, y });
        await new Promise((done) => setTimeout(done, 300));
        await channel.call("mouse", { action: "down", button: "left" });
        await new Promise((done) => setTimeout(done, 100));
        await channel.call("mouse", { action: "up", button: "left" });
      } finally {
        channel.close();
      }
      await eventually(
        "the program ended",
        async () => (running.exitText() ? true : undefined),
        () => undefined,
      );
      expect(running.exitText()).toMatch(/^code 0 /);
      expect(await agentProcesses(agentPath)).toEqual([]);
      expect(await agentProcesses(codexPath)).toEqual([]);
    },
    testLimitMs,
  );
});
