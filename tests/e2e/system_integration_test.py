#!/usr/bin/env python3
"""The real velquist's start with Windows and its data folder, driven through
its own page and the stand-in desktop: turning autostart on from the page
writes the current user's Run entry for this very program (quoted, with
"--autostart") and the setting, survives a restart, and turning it off removes
the entry; the data folder's path is the program's own, and opening it hands
that folder to the file manager (the stand-in's opener record); a store file's
path lies in its configuration folder, and the primary profile has no
compatibility notice. Run by ctest; arguments: the program's path."""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from control_channel import Program  # noqa: E402

STEP_TIMEOUT_S = 120
RUN_KEY = "software\\microsoft\\windows\\currentversion\\run"


def wait_until(what, probe, timeout_s=STEP_TIMEOUT_S):
    return control_channel.wait_until(what, probe, timeout_s, tolerate=(OSError, AssertionError, ValueError),
                                      interval_s=0.2)


def invoke(channel, command, args=None):
    """The command's answer through the page's own bridge: {ok, value} or {ok: false, error}."""
    return channel.eval(f"""window.__VELQUIST_INTERNALS__.invoke({json.dumps(command)}, {json.dumps(args or {})})
        .then(value => ({{ok: true, value}}), error => ({{ok: false, error: String(error && error.message || JSON.stringify(error))}}))""")


def value_of(channel, command, args=None):
    answer = invoke(channel, command, args)
    assert answer["ok"], f"{command} failed: {answer.get('error')}"
    return answer["value"]


def registry_text(data):
    """A string value as the stand-in keeps it: UTF-16LE bytes in hex, ending in a NUL."""
    if isinstance(data, dict):
        data = data.get("data")
    try:
        return bytes.fromhex(data).decode("utf-16-le").rstrip("\0")
    except (TypeError, ValueError):
        return data


def run_entries(folder):
    """The stand-in's current-user Run values: {name: text}."""
    path = os.path.join(folder, "standin", "registry", "current-user.json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        keys = json.load(f).get("keys", {})
    for key_id, key in keys.items():
        if key_id.lower() == RUN_KEY:
            return {name: registry_text(value) for name, value in key.get("values", {}).items()}
    return {}


def opener_requests(folder):
    path = os.path.join(folder, "standin", "opener-requests.jsonl")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def started(program, folder):
    running = Program(program, folder)
    channel = running.connect()
    wait_until("the main page's bridge", lambda: channel.eval(
        "typeof window.__VELQUIST_INTERNALS__ === 'object' && document.readyState === 'complete'"))
    return running, channel


def run(program, folder):
    real_program = os.path.realpath(program)
    running, channel = started(program, folder)
    try:
        # A first start: nothing registered, nothing wanted.
        state = value_of(channel, "get_autostart_state")
        assert state["observedState"] == "disabled" and state["effectiveEnabled"] is False, state
        assert not run_entries(folder), run_entries(folder)

        # Autostart on, as the settings switch asks for it.
        state = value_of(channel, "set_autostart_enabled", {"enabled": True})
        assert state["observedState"] == "enabled" and state["desiredEnabled"] is True, state
        entries = run_entries(folder)
        assert len(entries) == 1, entries
        command = str(next(iter(entries.values())))
        assert command == f'"{real_program}" --autostart', command

        # The data folder is the program's own and opens in the file manager.
        data_dir = value_of(channel, "get_app_data_dir")
        assert os.path.isdir(data_dir), data_dir
        assert os.path.realpath(data_dir).startswith(os.path.realpath(running.local)), data_dir
        before = len(opener_requests(folder))
        assert value_of(channel, "open_app_data_dir") is None
        wait_until("the data folder to be opened", lambda: len(opener_requests(folder)) > before)
        opened = opener_requests(folder)[-1]
        assert os.path.realpath(opened["path"]) == os.path.realpath(data_dir), opened

        settings = value_of(channel, "get_client_store_file_path", {"fileName": "settings.json"})
        assert os.path.basename(settings) == "settings.json", settings
        assert os.path.isdir(os.path.dirname(settings)), settings
        refused = invoke(channel, "get_client_store_file_path", {"fileName": "../escape.json"})
        assert not refused["ok"], refused
        assert value_of(channel, "storage_profile_compatibility_notice") is None
    finally:
        channel.close()
        running.stop()

    # The next start sees the registration it left, and turns it off.
    running, channel = started(program, folder)
    try:
        state = value_of(channel, "get_autostart_state")
        assert state["observedState"] == "enabled" and state["desiredEnabled"] is True, state
        state = value_of(channel, "set_autostart_enabled", {"enabled": False})
        assert state["observedState"] == "disabled" and state["effectiveEnabled"] is False, state
        assert not run_entries(folder), run_entries(folder)
    finally:
        channel.close()
        running.stop()
    print("system integration: autostart and data folder checked")


def main():
    control_channel.main("system integration end to end", "velquist-system-e2e-", run)


if __name__ == "__main__":
    main()
