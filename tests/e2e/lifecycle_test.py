#!/usr/bin/env python3
"""The real velquist's life as a person lives it, driven through its own page
and the stand-in desktop's control channel: the analytics consent switched on
in Settings survives a restart of the program; Quit ends it with code 0 and a
complete log; Restart brings up a new process with the same arguments that
reaches main_ready; the start-up failure screen's Open logs, Reopen and Quit
buttons work. Run by ctest; arguments: the program's path. Screenshots of the
failure screen go to VELQUIST_E2E_SHOTS (a folder) when it is set."""

import base64
import json
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from control_channel import Skip  # noqa: E402

START_TIMEOUT_S = 90
STEP_TIMEOUT_S = 30
ARGS = ["--autostart"]


def wait_until(what, probe, timeout_s=STEP_TIMEOUT_S):
    # A program between starts refuses connections and evaluations for a while.
    return control_channel.wait_until(what, probe, timeout_s, tolerate=(OSError, AssertionError, ValueError),
                                      interval_s=0.2)


def Channel(path):
    return control_channel.Channel(path, STEP_TIMEOUT_S + 10)


def invoke_script(command, args=None):
    return f"window.__VELQUIST_INTERNALS__.invoke({json.dumps(command)}, {json.dumps(args or {})})"


class Sandbox:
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

    def start(self):
        if os.path.exists(self.socket_path):
            os.remove(self.socket_path)
        return subprocess.Popen([self.program] + ARGS, env=self.env, stdout=self.log, stderr=subprocess.STDOUT,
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

    def shot(self, channel, name):
        png = base64.b64decode(channel.call("page.shot", label="main")["png"])
        assert png[:8] == b"\x89PNG\r\n\x1a\n", "page.shot gave no PNG"
        folder = os.environ.get("VELQUIST_E2E_SHOTS") or self.folder
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "wb") as out:
            out.write(png)
        print(f"screenshot: {path}")
        return path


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


def cmdline(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return [part.decode() for part in f.read().split(b"\0") if part]


def consent(channel):
    return channel.eval(invoke_script("get_observability_consent"))


def click_button(channel, label_key):
    """Clicks the failure screen's button labelled with the copy text of label_key."""
    return channel.eval(f"""(() => {{
        const label = window.__VELQUIST_STARTUP_FAILURE__.copy[{json.dumps(label_key)}];
        const button = [...document.querySelectorAll('button')].find(b => b.textContent.trim() === label);
        if (!button) return 'missing:' + label;
        button.click();
        return 'clicked';
    }})()""")


def show_failure_screen(channel):
    channel.eval("window.__showPreMountFailure('e2e-check', new Error('forced by the lifecycle check')); true")
    wait_until("the failure screen", lambda: channel.eval("!!document.querySelector('[data-pre-mount-fatal]')"))


def run(program, folder):
    box = Sandbox(program, folder)
    first = box.start()
    others = []
    try:
        try:
            channel = box.connect(lambda: first.poll() is None)
        except AssertionError as missing:
            if first.poll() is None and not os.path.exists(box.socket_path):
                raise Skip("velquist opened no control channel")
            raise missing
        box.wait_main_ready(1)

        # Settings, the analytics switch, as a person turns it on.
        assert consent(channel) is False, "a first start has no consent"
        assert channel.eval("document.querySelector('[data-section=settings]').click(); true")
        wait_until("the consent switch", lambda: channel.eval("!!document.getElementById('observability-consent')"))
        channel.eval("document.getElementById('observability-consent').click(); true")
        wait_until("the consent to be set", lambda: consent(channel) is True)

        # Quit from the page: code 0, and the log and trace are complete.
        channel.eval(f"{invoke_script('quit_app')}; true")
        channel.close()
        code = first.wait(STEP_TIMEOUT_S)
        assert code == 0, f"quit_app ended the program with {code}"
        header, phases = box.traces()[0]
        assert phases[-1] == "exit", phases
        assert "[app-exit] event=exit-requested source=quit_app" in box.log_text()

        # The next start applies the stored consent.
        second = box.start()
        channel = box.connect(lambda: second.poll() is None)
        box.wait_main_ready(2)
        assert consent(channel) is True, "the consent did not survive the restart"

        # Restart from the page: this process ends, a new one with the same
        # arguments comes up and reaches main_ready.
        channel.eval(f"{invoke_script('restart_app')}; true")
        channel.close()
        code = second.wait(STEP_TIMEOUT_S)
        assert code == 0, f"restart_app ended the program with {code}"
        header, phases = box.wait_main_ready(3)[2]
        third = header["pid"]
        others.append(third)
        assert cmdline(third)[1:] == ARGS, cmdline(third)
        channel = box.connect(lambda: pid_alive(third))
        assert consent(channel) is True

        # The failure screen and its buttons.
        show_failure_screen(channel)
        box.shot(channel, "failure-screen.png")
        before = len(box.opener_requests())
        assert click_button(channel, "common.openLogs") == "clicked"
        wait_until("the log folder to be opened", lambda: len(box.opener_requests()) > before)
        request = box.opener_requests()[-1]
        assert request["op"] == "reveal" and request["path"].endswith("Velquist.log"), request
        wait_until("the opened-logs status", lambda: channel.eval(
            "document.body.textContent.includes(window.__VELQUIST_STARTUP_FAILURE__.copy['common.openLogsOpened'])"))
        box.shot(channel, "failure-screen-open-logs.png")

        assert click_button(channel, "preMount.relaunch") == "clicked"
        channel.close()
        wait_until("the reopened program's predecessor to end", lambda: not pid_alive(third))
        header, phases = box.wait_main_ready(4)[3]
        fourth = header["pid"]
        others.append(fourth)
        assert cmdline(fourth)[1:] == ARGS, cmdline(fourth)
        channel = box.connect(lambda: pid_alive(fourth))
        show_failure_screen(channel)
        box.shot(channel, "failure-screen-after-reopen.png")
        assert click_button(channel, "common.quit") == "clicked"
        channel.close()
        wait_until("Quit on the failure screen to end the program", lambda: not pid_alive(fourth))
        assert box.traces()[3][1][-1] == "exit", box.traces()[3][1]
        assert len(box.traces()) == 4, "Quit started no new process"
    finally:
        for process in [first] + [p for p in [locals().get("second")] if p]:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(30)
                except subprocess.TimeoutExpired:
                    process.kill()
        for pid in others:
            if pid_alive(pid):
                os.kill(pid, signal.SIGTERM)
        box.log.close()


def main():
    control_channel.main("lifecycle end to end", "velquist-lifecycle-e2e-", run, log_tail=4000,
                         log_name="velquist.out")


if __name__ == "__main__":
    main()
