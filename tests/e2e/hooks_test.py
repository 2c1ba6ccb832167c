#!/usr/bin/env python3
"""The real velquist's input hooks, driven from outside as a person at the
desktop would: the main page registers a global shortcut on a channel of its
own, the shortcut is pressed through the stand-in desktop's control channel,
and the page hears the press and the release; locking and unlocking the
session breaks the hooks' input continuity, which the pages hear as a
barrier with the new epoch. Run by ctest; arguments: the program's path."""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import devtools_page  # noqa: E402
import control_channel  # noqa: E402
from control_channel import Channel, Program, wait_until  # noqa: E402
from desktop_control_test import START_TIMEOUT_S, log_mentions  # noqa: E402
from window_runtime_test import labelled, page_at  # noqa: E402

SHORTCUT = "Ctrl+Alt+K"
SHORTCUT_MESSAGE_KEYS = {"shortcut", "id", "state", "diagnosticId"}
PRESS_ONLY_KEYS = {"activatedAtMs", "inputSequence"}

# The page keeps what reaches it where the test can read it back.
REGISTER = """(() => {
  window.__hooksTest = { shortcut: [], continuity: [] };
  const internals = window.__VELQUIST_INTERNALS__;
  const channel = new internals.Channel((message) => window.__hooksTest.shortcut.push(message));
  return internals.listen('input-continuity-changed', (event) => window.__hooksTest.continuity.push(event.payload))
    .then(() => internals.invoke('register_guarded_global_shortcut', { shortcut: %s, handler: channel }));
})()"""


def heard(page, what):
    return page.evaluate(f"window.__hooksTest.{what}")


def shortcut_states(page):
    return [message["state"] for message in heard(page, "shortcut")]


def check_shortcut_messages(messages, shortcut_id):
    for message in messages:
        keys = set(message)
        assert SHORTCUT_MESSAGE_KEYS <= keys, message
        assert message["shortcut"] == SHORTCUT and message["id"] == shortcut_id, message
        if message["state"] == "Pressed":
            assert PRESS_ONLY_KEYS <= keys, message
        else:
            assert not PRESS_ONLY_KEYS & keys, message


def run(program, folder):
    box = Program(program, folder)
    local = box.local
    page = None
    try:
        channel = box.connect()
        wait_until("the main window", lambda: labelled(channel, "main"), START_TIMEOUT_S)
        port = wait_until("the browser's DevTools port", lambda: devtools_page.devtools_port(local), START_TIMEOUT_S)
        target = wait_until("the main page", lambda: page_at(port, "/"), START_TIMEOUT_S)
        page = devtools_page.Page(target["webSocketDebuggerUrl"])
        wait_until("the main page's native bridge",
                   lambda: page.evaluate("typeof window.__VELQUIST_INTERNALS__ === 'object'"))
        wait_until("the input hooks", lambda: log_mentions(folder, "[mouse-hook] installed"))

        # The page registers the shortcut on its channel.
        assert page.evaluate(REGISTER % json.dumps(SHORTCUT)) is None

        # One press of the chord: the page hears it pressed, then released.
        channel.call("keys", keys=SHORTCUT)
        wait_until("the shortcut's press and release on the page's channel",
                   lambda: shortcut_states(page) == ["Pressed", "Released"])
        first = heard(page, "shortcut")
        check_shortcut_messages(first, first[0]["id"])

        # A new press of Alt is a new cycle: admitted again.
        channel.call("keys", keys=SHORTCUT)
        wait_until("the second press on the page's channel",
                   lambda: shortcut_states(page) == ["Pressed", "Released", "Pressed", "Released"])
        both = heard(page, "shortcut")
        check_shortcut_messages(both, first[0]["id"])
        assert both[2]["inputSequence"] > both[0]["inputSequence"], both
        assert both[2]["diagnosticId"] != both[0]["diagnosticId"], both

        # Session lock and unlock: the main window registered for them at
        # start, so the pages hear a closing and a reopening barrier.
        epoch = page.invoke("current_input_epoch")
        assert isinstance(epoch, int), epoch
        channel.call("session", change="lock")
        wait_until("the barrier of the lock", lambda: len(heard(page, "continuity")) == 1)
        assert heard(page, "continuity") == [{"input_epoch": epoch + 1}], heard(page, "continuity")
        assert page.invoke("current_input_epoch") is None, "the epoch answered while the session is locked"
        channel.call("session", change="unlock")
        wait_until("the barrier of the unlock", lambda: len(heard(page, "continuity")) == 2)
        assert heard(page, "continuity")[1] == {"input_epoch": epoch + 1}, heard(page, "continuity")
        assert page.invoke("current_input_epoch") == epoch + 1
    finally:
        if page is not None:
            page.close()
        box.stop()


def main():
    control_channel.main("hooks end to end", "velquist-hooks-e2e-", run)


if __name__ == "__main__":
    main()
