#!/usr/bin/env python3
"""The user quits the real velquist and, while it is on its way out, opens a
link, a package file, starts it at log-on (--autostart) or has the installer
ask it to exit: the new start waits for the quitting one to go and comes up as
the program with what it was started with (the page's current deep link, the
package file captured for install, the start from autostart); the installer's
request ends with 0 and leaves no program running. Run by ctest; arguments:
the program's path."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from program_starts import START_TIMEOUT_S, Starts, invoke_script, main_window, wait_until  # noqa: E402

QUIT_LINE = "[webview-lifecycle] event=exit_requested state=observed appPid="
WAITED_LINE = "stage=ending-primary outcome=acquired"
FAILED_LINE = "event=single-instance-install outcome=failed"
DEEP_LINK = "velquist://open?from=ending-primary-e2e"
CAPTURED_LINE = "[extension-install] captured 1 startup .velqext file(s)"
AUTOSTART_LINE = "[deep-link] process-start from_autostart=true"
INSTALL_SHOWN_LINE = "[startup-visibility] main window shown reason=InstallRequest"
NO_INSTANCE_LINE = "[installer] exit request started without an existing app instance"
# Or the quitting program, still listening, takes the request and ends as it was ending.
TAKEN_LINE = "[installer] graceful exit requested"
# What a start was started with is a debug line; a person turns them on in Settings.
DEBUG_LOGS = {"key": "local.app.logLevel", "value": "debug"}


def failure(box):
    return next((line for line in box.log_text().splitlines() if FAILED_LINE in line), None)


def started(box, count):
    traces = box.traces()
    return len(traces) >= count and "main_ready" in traces[count - 1][1]


def current_deep_link(channel):
    return channel.eval(invoke_script("plugin:deep-link|get_current") + ".then(v => v, e => String(e))")


def quit_under_way(box, channel):
    """Quits from the page and waits until the program has begun to end."""
    quits_before = box.log_text().count(QUIT_LINE)
    channel.eval(f"setTimeout(() => {invoke_script('quit_app')}, 0); true")
    channel.close()
    wait_until("the quit under way", lambda: box.log_text().count(QUIT_LINE) > quits_before)


def run(program, folder):
    box = Starts(program, folder)
    running = []
    package = os.path.join(folder, "Downloads", "glossary.velqext")
    os.makedirs(os.path.dirname(package))
    with open(package, "wb") as out:
        out.write(b"PK\x05\x06" + b"\x00" * 18)
    cases = (
        ("a link", [DEEP_LINK]),
        ("a package file", [package]),
        ("--autostart", ["--autostart"]),
    )
    try:
        current, channel = box.start_first(running)
        box.store(channel, "local.json", DEBUG_LOGS)
        starts = 1
        for name, args in cases:
            waits_before = box.log_text().count(WAITED_LINE)
            captured_before = box.log_text().count(CAPTURED_LINE)
            install_shown_before = box.log_text().count(INSTALL_SHOWN_LINE)
            autostarts_before = box.log_text().count(AUTOSTART_LINE)
            quit_under_way(box, channel)
            again = box.start_with(args)
            running.append(again)
            starts += 1
            code = current.wait(START_TIMEOUT_S)
            assert code == 0, f"the quit program ended with {code}"
            wait_until(f"the start with {name} up, or its failure",
                       lambda: failure(box) or started(box, starts), START_TIMEOUT_S)
            assert not failure(box), f"the start with {name} failed: {failure(box)}"
            channel = box.connect(lambda: again.poll() is None)
            wait_until("its main window on screen", lambda: (main_window(channel) or {}).get("visible"),
                       START_TIMEOUT_S)
            if args == [DEEP_LINK]:
                got = wait_until("the page's current deep link", lambda: current_deep_link(channel))
                assert got == [DEEP_LINK], got
            elif args == [package]:
                wait_until("the package file captured for install",
                           lambda: box.log_text().count(CAPTURED_LINE) > captured_before)
                wait_until("the main window shown for the install",
                           lambda: box.log_text().count(INSTALL_SHOWN_LINE) > install_shown_before)
            else:
                wait_until("the start from autostart",
                           lambda: box.log_text().count(AUTOSTART_LINE) > autostarts_before)
            assert again.poll() is None, f"the start with {name} ended with {again.returncode}"
            path = "waited for it" if box.log_text().count(WAITED_LINE) > waits_before else "found it gone"
            print(f"started with {name} while the program quit: {path}")
            current = again

        # The installer's exit request: the quitting program goes, nothing starts.
        quit_under_way(box, channel)
        taken_before = box.log_text().count(TAKEN_LINE)
        installer = box.start_with(["--velquist-installer-exit"])
        running.append(installer)
        assert current.wait(START_TIMEOUT_S) == 0, "the quit program did not end with 0"
        code = installer.wait(START_TIMEOUT_S)
        assert code == 0, f"the installer's exit request ended with {code}"
        assert not failure(box), f"the installer's exit request failed: {failure(box)}"
        wait_until("the request's start to find no program, or the quitting one to take it",
                   lambda: NO_INSTANCE_LINE in box.log_text() or box.log_text().count(TAKEN_LINE) > taken_before)
        assert all(process.poll() is not None for process in running), "a program still runs"
    finally:
        box.end(running)


def main():
    control_channel.main("launches while the program ends end to end", "velquist-ending-launch-e2e-", run,
                         log_tail=6000, log_name="velquist.out")


if __name__ == "__main__":
    main()
