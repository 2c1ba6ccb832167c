// The stand-in desktop's control channel from a test: one JSON request per
// line, one JSON answer per line; an answer that is not ok fails the step
// with the operation's name and its error.
import { readdir, readFile } from "node:fs/promises";
import { createConnection, type Socket } from "node:net";
import { join } from "node:path";

export class DesktopControl {
  private buffer = "";
  private waiting: Array<(line: string) => void> = [];
  private constructor(private readonly socket: Socket) {
    socket.setEncoding("utf8");
    socket.on("data", (chunk: string) => {
      this.buffer += chunk;
      for (let end = this.buffer.indexOf("\n"); end >= 0; end = this.buffer.indexOf("\n")) {
        const line = this.buffer.slice(0, end);
        this.buffer = this.buffer.slice(end + 1);
        this.waiting.shift()?.(line);
      }
    });
  }

  static connect(path: string): Promise<DesktopControl> {
    return new Promise((resolve, reject) => {
      const socket = createConnection(path);
      socket.once("connect", () => resolve(new DesktopControl(socket)));
      socket.once("error", reject);
    });
  }

  // Requests go one at a time, so answers come back in order.
  private chain: Promise<unknown> = Promise.resolve();
  call<T = Record<string, unknown>>(op: string, args: Record<string, unknown> = {}): Promise<T> {
    const run = this.chain.then(
      () =>
        new Promise<T>((resolve, reject) => {
          if (process.env.VELQUIST_TRACE_CONTROL) console.log(`control: ${op}`);
          this.waiting.push((line) => {
            const answer = JSON.parse(line) as Record<string, unknown>;
            if (answer.ok !== true) reject(new Error(`${op} failed: ${String(answer.error)}`));
            else resolve(answer as T);
          });
          this.socket.write(`${JSON.stringify({ ...args, op })}\n`);
        }),
    );
    this.chain = run.catch(() => undefined);
    return run;
  }

  close(): void {
    this.socket.end();
  }
}

// Every line of the program's own logs under a folder (not the browser's).
export async function programLogLines(folder: string): Promise<string[]> {
  const lines: string[] = [];
  const walk = async (dir: string): Promise<void> => {
    for (const entry of await readdir(dir, { withFileTypes: true }).catch(() => [])) {
      const path = join(dir, entry.name);
      if (entry.isDirectory() && !path.includes("webview")) await walk(path);
      else if (entry.isFile() && entry.name.endsWith(".log")) lines.push(...(await readFile(path, "utf8")).split("\n"));
    }
  };
  await walk(folder);
  return lines;
}

// The one 1920 x 1080 monitor most roads run on, at a DPI of the road's choice.
export function fullHdMonitor(dpi = 96) {
  return {
    name: "\\\\.\\DISPLAY1",
    rect: { left: 0, top: 0, right: 1920, bottom: 1080 },
    work_area: { left: 0, top: 0, right: 1920, bottom: 1040 },
    dpi,
    primary: true,
  };
}

// A 1280 x 800 primary monitor at 96 DPI and a second one to its right, of
// the road's size and DPI; each with a 40-pixel task bar.
export function twoMonitors(second: { width: number; height: number; dpi: number }) {
  const right = 1280 + second.width;
  return [
    {
      name: "\\\\.\\DISPLAY1",
      rect: { left: 0, top: 0, right: 1280, bottom: 800 },
      work_area: { left: 0, top: 0, right: 1280, bottom: 760 },
      dpi: 96,
      primary: true,
    },
    {
      name: "\\\\.\\DISPLAY2",
      rect: { left: 1280, top: 0, right, bottom: second.height },
      work_area: { left: 1280, top: 0, right, bottom: second.height - 40 },
      dpi: second.dpi,
    },
  ];
}
