"""What every end-to-end check of the real program shares: the stand-in
desktop's control channel, polling for a state, and the skip a build without
the channel answers with."""

import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zlib

import devtools_page

# ctest's SKIP_RETURN_CODE: the build's desktop has no control channel (yet).
SKIP = 77


class Skip(Exception):
    pass


class Channel:
    """One connection to the control channel: a JSON request per line, a JSON
    answer per line; an answer that is not ok fails the step with its error."""

    def __init__(self, path, timeout_s=120):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout_s)
        self.sock.connect(path)
        self.buffer = b""

    def call(self, op, **arguments):
        self.sock.sendall(json.dumps(dict(arguments, op=op)).encode() + b"\n")
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise AssertionError(f"the control channel closed during {op}")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        answer = json.loads(line)
        if not answer.get("ok"):
            raise AssertionError(f"{op} failed: {answer.get('error')}")
        return answer

    def eval(self, script, label="main"):
        return self.call("page.eval", label=label, script=script)["value"]

    def close(self):
        self.sock.close()


def wait_until(what, probe, timeout_s=120, tolerate=(), interval_s=0.05):
    """probe's first truthy answer; the errors in tolerate count as not yet. The
    time-out is a cap for a step that hangs: on a loaded machine a step may take
    a minute."""
    deadline = time.monotonic() + timeout_s
    while True:
        try:
            value = probe()
        except tolerate:
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval_s)


# A cap for a start that hangs, as wait_until's for a step.
START_TIMEOUT_S = 120


def program_environment(folder):
    """(control socket path, data folder, environment) for the real program on
    a stand-in desktop of its own under folder; a folder an earlier start used
    is taken over."""
    control = os.path.join(folder, "control")
    os.makedirs(control, mode=0o700, exist_ok=True)
    socket_path = os.path.join(control, "desktop.sock")
    if os.path.exists(socket_path):
        os.unlink(socket_path)
    local = os.path.join(folder, "local")
    os.makedirs(local, exist_ok=True)
    # A temporary folder of its own: every start sweeps the managed images it
    # finds there, and programs of tests running side by side would lose theirs.
    temporary = os.path.join(folder, "tmp")
    os.makedirs(temporary, exist_ok=True)
    env = dict(os.environ)
    env.update({
        "TMPDIR": temporary,
        "LOCALAPPDATA": local,
        "VELQUIST_STANDIN_ROOT": os.path.join(folder, "standin"),
        "VELQUIST_STANDIN_DESKTOP_CONTROL": socket_path,
    })
    env.pop("VELQUIST_STANDIN_EXIT_AFTER_START", None)
    # CI lowers the start-up log level; the steps read info lines.
    env.pop("CI", None)
    return socket_path, local, env


class Program:
    """The real program on a stand-in desktop of its own under folder: its
    data in folder/local, its output in folder/velquist.log, the control
    channel at folder/control/desktop.sock, and the browser's DevTools port
    open for the page steps."""

    def __init__(self, program, folder, log_name="velquist.log"):
        # A later start in the same folder takes over the earlier one's data.
        self.socket_path, self.local, self.env = program_environment(folder)
        # A restart opens a new browser: the port file of the last one goes.
        for root, _, files in os.walk(self.local):
            for name in files:
                if name == "DevToolsActivePort":
                    os.unlink(os.path.join(root, name))
        self.env["WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"] = "--remote-debugging-port=0 --remote-allow-origins=*"
        self.log = open(os.path.join(folder, log_name), "wb")
        self.child = subprocess.Popen([program], env=self.env, stdout=self.log, stderr=subprocess.STDOUT,
                                      cwd=folder)

    def alive(self):
        return self.child.poll() is None

    def connect(self, timeout_s=START_TIMEOUT_S):
        """The control channel once the program opened it; Skip when it never does."""
        try:
            wait_until("the control channel", lambda: os.path.exists(self.socket_path) or not self.alive(),
                       timeout_s)
        except AssertionError:
            raise Skip("velquist opened no control channel")
        assert self.alive(), f"velquist ended early with {self.child.returncode}"
        # The socket's file exists a moment before it listens.
        return wait_until("a connection to the control channel", lambda: Channel(self.socket_path), timeout_s,
                          tolerate=(ConnectionRefusedError,))

    def stop(self):
        if self.alive():
            self.child.send_signal(signal.SIGTERM)
            try:
                self.child.wait(30)
            except subprocess.TimeoutExpired:
                self.child.kill()
                self.child.wait()
        self.log.close()


def processes_using(folder):
    """Pids of other processes whose command line or environment names folder
    (a program, a process it started, or a browser that is still ending)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        for part in ("cmdline", "environ"):
            try:
                with open(f"/proc/{entry}/{part}", "rb") as f:
                    if folder.encode() in f.read():
                        found.append(int(entry))
                        break
            except OSError:
                pass
    return found


def remove_when_unused(folder, limit_s=30):
    """Removes folder once no process names it any more, so a browser ending
    after its program writes nothing back into a removed folder."""
    deadline = time.monotonic() + limit_s
    while processes_using(folder) and time.monotonic() < deadline:
        time.sleep(0.2)
    shutil.rmtree(folder, ignore_errors=True)


def main(name, prefix, run, log_tail=6000, log_name="velquist.log"):
    """Runs run(program, folder) in a fresh folder: prints the program's last
    output when it fails, exits with SKIP when it skips."""
    program = sys.argv[1]
    keep = os.environ.get("VELQUIST_KEEP_TEST_FILES") == "1"
    folder = tempfile.mkdtemp(prefix=prefix)
    try:
        run(program, folder)
    except Skip as reason:
        print(f"{name}: skipped: {reason}")
        sys.exit(SKIP)
    except BaseException:
        output = os.path.join(folder, log_name)
        if os.path.exists(output):
            with open(output, "rb") as log:
                sys.stderr.write(log.read()[-log_tail:].decode(errors="replace"))
        # The program's own log files too: the folder goes with the run.
        lines = list(program_log_lines(folder, leaving_out=output))[-80:]
        if lines:
            sys.stderr.write(f"\n--- the program's log, last {len(lines)} lines:\n")
            sys.stderr.write("\n".join(line[:400] for line in lines) + "\n")
        # A browser that failed to start says why only in its own log.
        for browser_log in browser_logs(folder):
            with open(browser_log, "rb") as log:
                tail = log.read()[-3000:].decode(errors="replace")
            if tail.strip():
                sys.stderr.write(f"\n--- {os.path.relpath(browser_log, folder)}, its end:\n{tail}\n")
        if keep:
            print(f"(left for inspection: {folder})", file=sys.stderr)
        raise
    finally:
        if not keep:
            remove_when_unused(folder)
    print(f"{name}: passed")


def program_log_lines(folder, leaving_out=None):
    """Every line of the program's own logs under folder (not the browser's),
    but those of the file leaving_out."""
    for root, _dirs, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith(".log") and "webview" not in root and os.path.join(root, name) != leaving_out:
                with open(os.path.join(root, name), "rb") as log:
                    yield from log.read().decode(errors="replace").splitlines()


def browser_logs(folder):
    """The browser's own logs under folder, oldest first."""
    found = []
    for root, _dirs, files in os.walk(folder):
        found += [os.path.join(root, name) for name in files if name == "velquist-browser.log"]
    return sorted(found, key=lambda path: os.stat(path).st_mtime)


def log_mentions(folder, text):
    return any(text in line for line in program_log_lines(folder))


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    width, height = struct.unpack(">II", data[16:24])
    return width, height


def png_rows(data):
    """The RGBA rows of an 8-bit RGBA, non-interlaced PNG (what screen.grab writes)."""
    width, height = png_size(data)
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                row[i] = (row[i] + predictor) & 0xFF
        rows.append(bytes(row))
        previous = row
    return rows


APP_ORIGIN = "http://velquist.localhost"
ONE_MONITOR = {"name": "\\\\.\\DISPLAY1", "rect": {"left": 0, "top": 0, "right": 1280, "bottom": 800},
               "work_area": {"left": 0, "top": 0, "right": 1280, "bottom": 760}, "dpi": 96, "primary": True}


def main_page(port):
    """The DevTools target of the program's main page, once there is one."""
    for target in devtools_page.page_targets(port):
        path = urllib.parse.urlsplit(target.get("url", "")).path
        if target.get("url", "").startswith(APP_ORIGIN) and path in ("", "/", "/index.html"):
            return target
    return None


def open_main_page(box, channel):
    """One 1280x800 monitor, then the program's main page once its native
    bridge answers."""
    assert channel.call("desktop.monitors", monitors=[ONE_MONITOR])["ok"]
    port = wait_until("the browser's DevTools port", lambda: devtools_page.devtools_port(box.local), START_TIMEOUT_S)
    target = wait_until("the main page", lambda: main_page(port), START_TIMEOUT_S)
    page = devtools_page.Page(target["webSocketDebuggerUrl"])
    wait_until("the main page's native bridge",
               lambda: page.evaluate("typeof window.__VELQUIST_INTERNALS__ === 'object'"), START_TIMEOUT_S)
    return page


def wait_main_window_shown(box):
    """A person starts once the main window is up: the start-up shows it (and
    takes the foreground) after the page is interactive."""
    wait_until("the start-up to show the main window",
               lambda: log_mentions(box.local, "[startup-visibility] main window shown"), START_TIMEOUT_S)
