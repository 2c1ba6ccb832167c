"""Starting, reaching and ending the real velquist, start after start, in one
sandbox (its data folder, the stand-in's root and the control channel) as a
person does at a desktop: the checks of the program's lifecycle, its start
modes and its tray share these. A program between starts refuses connections
and evaluations for a while, so the waits here tolerate that."""

import base64
import json
import os
import signal
import subprocess
import time

import control_channel
from control_channel import Skip

START_TIMEOUT_S = 120
STEP_TIMEOUT_S = 120


def print_stacks(pid):
    """Every thread's stack of a program that did not end, where gdb is at hand."""
    try:
        out = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 30"],
                             capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as failed:
        print(f"no stacks of {pid}: {failed}")
        return
    print(f"stacks of {pid}:\n{out.stdout[-60000:]}")


def wait_until(what, probe, timeout_s=STEP_TIMEOUT_S):
    return control_channel.wait_until(what, probe, timeout_s, tolerate=(OSError, AssertionError, ValueError),
                                      interval_s=0.2)


def Channel(path):
    return control_channel.Channel(path, STEP_TIMEOUT_S + 10)


def invoke_script(command, args=None):
    return f"window.__VELQUIST_INTERNALS__.invoke({json.dumps(command)}, {json.dumps(args or {})})"


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[-1].split()[0] != "Z"
    except OSError:
        return False


def main_window(channel):
    return next((w for w in channel.call("window.list")["windows"] if w.get("label") == "main"), None)


class Starts:
    """The starts of one sandbox; every start's output goes to velquist.out."""

    def __init__(self, program, folder):
        self.program = program
        self.folder = folder
        self.standin = os.path.join(folder, "standin")
        self.socket_path, self.local, self.env = control_channel.program_environment(folder)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.log = open(os.path.join(folder, "velquist.out"), "ab")

    def trace_dir(self):
        return os.path.join(self.local, "Velquist", "logs", "startup")

    def traces(self):
        """(header, phases) of every start, oldest first."""
        found = []
        folder = self.trace_dir()
        if not os.path.isdir(folder):
            return found
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name)) as f:
                lines = [json.loads(line) for line in f if line.strip()]
            if lines:
                found.append((lines[0], [line.get("phase") for line in lines[1:]]))
        return found

    def log_text(self):
        path = os.path.join(self.local, "Velquist", "logs", "Velquist.log")
        with open(path, errors="replace") as f:
            return f.read()

    def opener_requests(self):
        path = os.path.join(self.standin, "opener-requests.jsonl")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def start_with(self, args):
        if os.path.exists(self.socket_path):
            os.remove(self.socket_path)
        return subprocess.Popen([self.program] + list(args), env=self.env, stdout=self.log, stderr=subprocess.STDOUT,
                                cwd=self.folder)

    def connect(self, process_alive):
        wait_until("the control channel", lambda: os.path.exists(self.socket_path) or not process_alive(),
                   START_TIMEOUT_S)
        assert process_alive(), "velquist ended before its control channel opened"
        channel = wait_until("a connection", lambda: Channel(self.socket_path))
        # The page is up and its bridge answers.
        wait_until("the main page's bridge", lambda: channel.eval(
            "typeof window.__VELQUIST_INTERNALS__ === 'object' && document.readyState === 'complete'"),
            START_TIMEOUT_S)
        return channel

    def wait_main_ready(self, count):
        return wait_until(f"start {count} to reach main_ready", lambda: (
            lambda t: t if len(t) >= count and "main_ready" in t[count - 1][1] else None)(self.traces()),
            START_TIMEOUT_S)

    def start_first(self, running, args=()):
        """The sandbox's first start, up to main_ready: (process, channel); a
        build without the control channel skips."""
        first = self.start_with(args)
        running.append(first)
        try:
            channel = self.connect(lambda: first.poll() is None)
        except AssertionError as missing:
            if first.poll() is None and not os.path.exists(self.socket_path):
                raise Skip("velquist opened no control channel")
            raise missing
        self.wait_main_ready(1)
        return first, channel

    def quit(self, channel, process):
        # Sent after the answer: the program can end before an answer sent after the quit leaves.
        channel.eval(f"setTimeout(() => {invoke_script('quit_app')}, 0); true")
        channel.close()
        try:
            code = process.wait(STEP_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            print_stacks(process.pid)
            raise
        assert code == 0, f"quit_app ended the program with {code}"

    def store(self, channel, file_name, entry):
        """Stores one entry through the page, as the settings do, and waits for the file to hold it."""
        channel.eval(invoke_script("client_kv_store_mutate", {"fileName": file_name, "entries": [entry],
                                                              "deletedKeys": []}) + "; true")
        key = entry["key"].rsplit(".", 1)[-1]
        wait_until(f"{entry['key']} stored", lambda: key in open(channel.eval(
            invoke_script("get_client_store_file_path", {"fileName": file_name}))).read())

    def shot_of(self, channel, label, name):
        """The page of the window labelled label as a PNG in the shots folder."""
        png = base64.b64decode(channel.call("page.shot", label=label)["png"])
        assert png[:8] == b"\x89PNG\r\n\x1a\n", "page.shot gave no PNG"
        folder = os.environ.get("VELQUIST_E2E_SHOTS") or self.folder
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "wb") as out:
            out.write(png)
        print(f"screenshot: {path}")
        return path

    def end(self, running, pids=()):
        """Ends the starts still running (and the restarted ones, known by
        pid only), and closes the output."""
        for process in running:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(30)
                except subprocess.TimeoutExpired:
                    process.kill()
        for pid in pids:
            if pid_alive(pid):
                os.kill(pid, signal.SIGTERM)
        # Not our children: they are watched until they have written their last file.
        deadline = time.monotonic() + 30
        while any(pid_alive(pid) for pid in pids) and time.monotonic() < deadline:
            time.sleep(0.1)
        for pid in pids:
            if pid_alive(pid):
                os.kill(pid, signal.SIGKILL)
        self.log.close()
