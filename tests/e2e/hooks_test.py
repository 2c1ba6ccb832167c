#!/usr/bin/env python3
"""The real velquist's input hooks, driven from outside as a person at the
desktop would: the main page registers a global shortcut on a channel of its
own, the shortcut is pressed through the stand-in desktop's control channel,
and the page hears the press and the release; locking and unlocking the
session breaks the hooks' input continuity, which the pages hear as a
barrier with the new epoch. With the copy trigger turned on in the capsule
settings, the program's own Ctrl+C into a foreign editor (the editor copies)
is not taken for the user's, and the user's next Ctrl+C is one keyboard
trigger. Run by ctest; arguments: the program's path."""

import base64
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import devtools_page  # noqa: E402
import control_channel  # noqa: E402
from control_channel import Channel, Program, wait_until  # noqa: E402
from desktop_control_test import CF_UNICODETEXT, FOX, START_TIMEOUT_S, log_mentions, program_log_lines, utf16  # noqa: E402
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


IS_REGISTERED = "window.__VELQUIST_INTERNALS__.invoke('plugin:global-shortcut|is_registered', { shortcut: %s })"
KEYBOARD_TRIGGER = "[keyboard-trigger] "
# What the capsule settings page stores when the user ticks the copy trigger.
COPY_TRIGGER_ON = {"key": "capsule.config", "value": {"presetTriggers": {"copy": True}}}


def keyboard_triggers(folder):
    """The keyboard triggers the program logged, as records, in order."""
    return [json.loads(line[line.find(KEYBOARD_TRIGGER) + len(KEYBOARD_TRIGGER):])
            for line in program_log_lines(folder) if KEYBOARD_TRIGGER in line]


def clipboard_text(channel):
    clip = channel.call("clipboard.read")
    texts = [f for f in clip["formats"] if f["format"] == CF_UNICODETEXT]
    return clip["sequence"], base64.b64decode(texts[0]["bytes"]) if texts else None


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

        # The page's own shortcut manager starts by clearing what an earlier
        # page of the window left registered; the test's shortcut goes on after.
        wait_until("the page's own shortcuts", lambda: page.evaluate(IS_REGISTERED % json.dumps("Alt+Q")))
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

        # The user turns the copy trigger on; the main page hands the new
        # settings to the hooks, whose step line says so.
        page.invoke("set_runtime_log_level", {"level": "debug"})
        page.invoke("client_kv_store_mutate", {"fileName": "settings.json", "entries": [COPY_TRIGGER_ON],
                                               "deletedKeys": []})
        wait_until("the hooks to take the copy trigger from the page",
                   lambda: log_mentions(folder, "[HooksConfig] enabled=true, trigger_actions=[Copy],"))

        # A foreign editor in front with "brown" selected.
        editor = channel.call("app.start", image_path="C:\\Program Files\\Notes\\notes.exe", windows=[{
            "class": "NotesWindow", "title": "Notes - fox.txt",
            "rect": {"left": 160, "top": 120, "right": 760, "bottom": 320},
            "text": FOX, "cell": {"width": 14, "height": 28}}])
        hwnd = editor["windows"][0]
        channel.call("window.focus", hwnd=hwnd)
        channel.call("text.select", hwnd=hwnd, text="brown")
        before = len(keyboard_triggers(local))

        # The program's own Ctrl+C: the editor copies, and the hooks count
        # the keys as the program's, not as a trigger.
        sequence, _ = clipboard_text(channel)
        assert page.invoke("simulate_keyboard_shortcut", {"key": "c"}) is None
        wait_until("the editor to copy on the program's own Ctrl+C",
                   lambda: clipboard_text(channel)[0] > sequence)
        own_sequence, copied = clipboard_text(channel)
        assert copied == utf16("brown"), copied

        # The user's Ctrl+C: exactly one new keyboard trigger, and it is this
        # press (it sees the clipboard as the program's own copy left it).
        channel.call("keys", keys="Ctrl+C")
        wait_until("the user's Ctrl+C as a keyboard trigger", lambda: any(
            t["data"].get("clipboardSequence") == own_sequence for t in keyboard_triggers(local)[before:]))
        wait_until("the editor to copy on the user's Ctrl+C", lambda: clipboard_text(channel)[0] > own_sequence)
        new = keyboard_triggers(local)[before:]
        assert len(new) == 1, f"expected one keyboard trigger, the user's; got {new}"
        trigger = new[0]
        assert trigger["event"] == "KeyboardShortcutTrigger" and trigger["data"]["action"] == "Copy", trigger
        assert trigger["data"]["sourcePid"] == editor["pid"] and trigger["data"]["sourceHwnd"] == hwnd, trigger
        channel.call("app.stop", pid=editor["pid"])
    finally:
        if page is not None:
            page.close()
        box.stop()


def main():
    control_channel.main("hooks end to end", "velquist-hooks-e2e-", run)


if __name__ == "__main__":
    main()
