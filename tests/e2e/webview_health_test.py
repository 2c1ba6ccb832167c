"""The webview health watch in the real program: a main page stuck in an
endless loop is reported by the freeze watchdog once its heartbeats are stale
and reported recovered once they come back; a renderer process killed from
outside is reported with its kind and reason, and the main window comes back
in the program's recovery restart."""

import json
import os
import signal
import time

import control_channel
from program_starts import Starts, pid_alive, wait_until

# Stale at 45 s, seen by the next 30 s pass, with room for a loaded machine.
REPORT_LIMIT_S = 45 + 30 + 20
LOOP_S = 100
HEARTBEATS_UP_S = 15
TOKEN = "eyJhbGciOiJIUzI1NiJ9.c2VjcmV0LXBheWxvYWQ.c2lnbmF0dXJlLXBhcnQ"


def event_lines(box, prefix):
    """The JSON of every log line carrying prefix, oldest first."""
    found = []
    decoder = json.JSONDecoder()
    for line in box.log_text().splitlines():
        at = line.find(prefix)
        if at < 0:
            continue
        try:
            value, _end = decoder.raw_decode(line[at + len(prefix):])
        except ValueError:
            # The log writer keeps 16384 bytes of a message: a longer line is cut.
            print(f"a line that is not whole JSON ({len(line)} characters): ...{line[-120:]}")
            continue
        found.append(value)
    return found


def watchdog_events(box, event):
    return [line for line in event_lines(box, "[freeze-watchdog] ") if line.get("event") == event]


def memory_current(line):
    memory = line["memory"]
    return (memory.get("report") or {}).get("current") if "report" in memory else memory.get("current")


def heap_windows(line):
    heap = line["webviewHeap"]
    return (heap.get("report") or {}).get("windows", []) if "report" in heap else heap.get("windows", [])


def children(pid):
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                parent = int(f.read().split(") ")[-1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        if parent == pid:
            found.append(int(name))
    return found


def renderer_processes(program_pid):
    """The browser's renderer processes among the program's descendants."""
    found, queue = [], [program_pid]
    while queue:
        for child in children(queue.pop()):
            queue.append(child)
            try:
                with open(f"/proc/{child}/cmdline", "rb") as f:
                    # Chromium rewrites its children's titles: the switches may share one string.
                    line = f.read().replace(b"\0", b" ")
            except OSError:
                continue
            if b"--type=renderer" in line and b"--extension-process" not in line:
                found.append(child)
    return found


def run(program, folder):
    box = Starts(program, folder)
    running, others = [], []
    try:
        first, channel = box.start_first(running)
        # The person has used the program for a while: the main page's heartbeats
        # (every 5 s once its command bus is up) are in the table.
        time.sleep(HEARTBEATS_UP_S)

        # The main page's script stops in an endless loop: no heartbeat comes.
        # Its last heartbeat, made by the page's own script, carries 100 kB of text
        # with a bearer token in it; then the script stops in an endless loop: no
        # heartbeat comes.
        summary = f"fetch Authorization: Bearer {TOKEN} " + "x" * (100 * 1024)
        heartbeat = {"payload": {"label": "main", "path": "/", "kind": "heartbeat", "uptimeS": 20,
                                 "tickDelayMs": 0, "inFlightRpcCount": 1, "inFlightRpcSummary": summary}}
        # The loop starts in the task right after the one that sent the report, so
        # no report of the page's own timers can arrive after it and replace it.
        channel.eval(f"window.__VELQUIST_INTERNALS__.invoke('debug_report_webview_heartbeat', "
                     f"{json.dumps(heartbeat)}); setTimeout(() => {{ "
                     f"const end = Date.now() + {LOOP_S * 1000}; while (Date.now() < end) {{}} }}, 0); true")
        stuck_at = time.monotonic()
        anomaly = wait_until("the watchdog's anomaly line", lambda: watchdog_events(box, "anomaly"),
                             REPORT_LIMIT_S + 30)[0]
        assert time.monotonic() - stuck_at <= REPORT_LIMIT_S, "the stuck page was reported late"
        kinds = {(finding["label"], finding["kind"]) for finding in anomaly["findings"]}
        assert ("main", "main_heartbeat_stale") in kinds, anomaly["findings"]
        stale = next(f for f in anomaly["findings"] if f["kind"] == "main_heartbeat_stale")
        assert int(stale["detail"].split("age_ms=")[1].split()[0]) >= 45000, stale
        assert anomaly["report"]["collection"]["status"] == "captured", anomaly["report"]["collection"]
        assert anomaly["memory"]["status"] == "captured", anomaly["memory"]["status"]
        current = memory_current(anomaly)
        assert current and current["reason"] == "watchdog_anomaly", current
        assert current["root"]["workingSetBytes"] > 0 and current["totals"]["processCount"] >= 2, current
        main_heap = next((w for w in heap_windows(anomaly) if w["windowLabel"] == "main"), None)
        assert main_heap and main_heap["current"]["usedSizeBytes"] > 0, heap_windows(anomaly)
        assert anomaly["windowRuntime"]["status"] == "captured", anomaly["windowRuntime"]["status"]
        assert len(watchdog_events(box, "anomaly")) == 1
        # The page's text: cut to 1024 characters in the heartbeat table, its token
        # redacted in the log.
        main_beat = next(h for h in anomaly["report"]["heartbeats"] if h["label"] == "main")
        kept = main_beat["inFlightRpcSummary"]
        assert kept.endswith("...") and len(kept) <= 1024 + 3, len(kept)
        assert TOKEN not in box.log_text(), "the bearer token reached the log"
        assert "x" * 900 in kept, kept[:200]

        # The loop ends, the heartbeats come back: one recovered line.
        recovered = wait_until("the watchdog's recovered line", lambda: watchdog_events(box, "recovered"),
                               LOOP_S + 60)[0]
        assert recovered["findings"] == [], recovered["findings"]
        assert recovered["incident"]["observationCount"] >= 1, recovered["incident"]
        assert (recovered["incident"]["suppressedObservationCount"]
                == recovered["incident"]["observationCount"] - 1), recovered["incident"]
        assert memory_current(recovered)["reason"] == "watchdog_recovery"
        assert len(watchdog_events(box, "anomaly")) == 1, "the incident wrote more than one anomaly"

        # A renderer process killed from outside.
        renderers = renderer_processes(first.pid)
        assert renderers, "the program's pages have no renderer process"
        for pid in renderers:
            os.kill(pid, signal.SIGKILL)
        failed = wait_until("the process-failed line for main", lambda: [
            line for line in event_lines(box, "[webview-process] ") if line.get("windowLabel") == "main"])[0]
        assert failed["event"] == "process-failed"
        assert failed["failureKind"] == "render-process-exited" and failed["failureKindCode"] == 1, failed
        assert failed["failureReason"] == "terminated" and failed["failureReasonCode"] == 2, failed
        assert failed["availabilityImpact"] == "terminal", failed
        assert failed["expectedRecovery"] == "host-reload-or-recreate-required", failed
        assert memory_current(failed)["reason"] == "webview_process_failed", failed["memory"]

        # The main window is rebuilt: the program restarts itself and shows it again.
        channel.close()
        header, _phases = box.wait_main_ready(2)[1]
        second = header["pid"]
        others.append(second)
        assert second != first.pid
        channel = box.connect(lambda: pid_alive(second))
        wait_until("the rebuilt main window", lambda: any(
            w.get("label") == "main" for w in channel.call("window.list")["windows"]))
        channel.close()
    finally:
        box.end(running, others)


def main():
    control_channel.main("webview health end to end", "velquist-webview-health-e2e-", run, log_tail=6000,
                         log_name="velquist.out")


if __name__ == "__main__":
    main()
