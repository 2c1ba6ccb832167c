#!/usr/bin/env python3
"""The real velquist's links, language detection and account token, driven
through its own page and the stand-in desktop's control channel: Help opens
the help centre in the default browser (the control channel lists what was
opened); a file: or javascript: link is refused with its text and opens
nothing; "Bonjour tout le monde" is detected as French by the system's
detector the page asks; a token saved through the store is read
back, appears in no log or profile file, and the store file is the user's
alone; the default browser opens with no page and searches in its own
syntax (the stand-in's default-browser record, changed through the control
channel as a user changes the default browser); a browser in the foreground
gives its tab title and address, an editor none; the link the program was
started with is the page's current deep link; the open-file dialog answers
the page, and the dialog commands not built say so; the greeting answers and the
capability report places the pointer on its display. Run by ctest; arguments: the
program's path."""

import json
import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from program_starts import Starts, invoke_script, wait_until  # noqa: E402

HELP_ORIGIN = "https://velquist.app/"
SUPPORT_LINK = "https://velquist.app/support?source=desktop-crash"
TOKEN_NAMESPACE = "user-0123456789abcdef"
TOKEN = "vq-session-7f3a9c1e5b2d4068"
DEEP_LINK = "velquist://open?from=e2e"


def answer(channel, command, args=None):
    """The command's answer through the page's own bridge: {ok, value} or {ok: false, error}."""
    return channel.eval(invoke_script(command, args) + """
        .then(value => ({ok: true, value}), error => ({ok: false, error: typeof error === 'string' ? error
            : String(error && error.message || JSON.stringify(error))}))""")


def opened_urls(channel):
    return [entry["url"] for entry in channel.call("opener.list")["opened"] if entry.get("op") == "open_url"]


def type_into(channel, selector, text):
    """Puts text into a page field the way typing does: the value, then its input event."""
    return channel.eval(f"""(() => {{
        const field = document.querySelector({json.dumps(selector)});
        if (!field) return false;
        const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set;
        setter.call(field, {json.dumps(text)});
        field.dispatchEvent(new Event('input', {{bubbles: true}}));
        return true;
    }})()""")


def check_links(channel):
    # Help, as the application menu asks for it.
    sent = answer(channel, "open_application_action", {"action": "help"})
    assert sent["ok"], sent
    # The help centre page of the interface language ("/help" in English, "/<language>/help" otherwise).
    language = channel.eval("document.documentElement.lang || 'en'")
    help_url = HELP_ORIGIN + ("help" if language == "en" else f"{language}/help")
    wait_until("the help centre in the default browser", lambda: help_url in opened_urls(channel))

    # Links that must never reach a handler.
    before = opened_urls(channel)
    refused = [
        ("open_external_url", {"url": "file:///etc/passwd"}, "Blocked external URL scheme: file"),
        ("open_external_url", {"url": "javascript:alert(1)"}, "Blocked external URL scheme: javascript"),
        ("plugin:opener|open_url", {"url": "file:///etc/passwd"}, "Not allowed to open url file:///etc/passwd"),
        ("plugin:opener|open_url", {"url": "javascript:alert(1)"}, "Not allowed to open url javascript:alert(1)"),
    ]
    for command, args, text in refused:
        got = answer(channel, command, args)
        assert not got["ok"] and got["error"] == text, (command, args, got)
    assert opened_urls(channel) == before, "a refused link was opened"
    # The start-up failure screen's support link, as its button asks the opener.
    support = answer(channel, "plugin:opener|open_url", {"url": SUPPORT_LINK})
    assert support["ok"], support
    assert opened_urls(channel)[-1] == SUPPORT_LINK
    mail = answer(channel, "plugin:opener|open_url", {"url": "mailto:help@velquist.app"})
    assert mail["ok"], mail
    assert opened_urls(channel)[-1] == "mailto:help@velquist.app"


def started_browsers(channel):
    return [[entry["program"]] + entry["args"] for entry in channel.call("opener.list")["opened"]
            if entry.get("op") == "start_process"]


def check_default_browser(channel):
    edge = channel.call("browser.default")["browser"]["executable"]
    firefox = r"C:\Program Files\Mozilla Firefox\firefox.exe"
    steps = [
        # (the default browser to set or None to keep, command, arguments, answer, what starts)
        (None, "open_default_browser", None, {"ok": True, "value": None}, [edge]),
        (None, "search_default_browser", {"query": "  chat noir "}, {"ok": True, "value": None}, [edge, "? chat noir"]),
        (None, "search_default_browser", {"query": "   "},
         {"ok": False, "error": "Default browser search query is empty"}, None),
        ({"executable": firefox, "command": f'"{firefox}" -osint -url "%1"'}, "search_default_browser",
         {"query": "chat noir"}, {"ok": True, "value": None}, [firefox, "-search", "chat noir"]),
        ({"executable": None, "command": None}, "open_default_browser", None,
         {"ok": False, "error": "Failed to query default browser executable size: HRESULT 0x80070483"}, None),
    ]
    for browser, command, args, expected, starts in steps:
        if browser is not None:
            channel.call("browser.default", **browser)
        before = started_browsers(channel)
        got = answer(channel, command, args)
        assert got == expected, (command, args, got)
        after = started_browsers(channel)
        assert after == before + ([starts] if starts else []), (command, args, after[len(before):])


def check_browser_context(channel):
    """A browser the user brings forward, then an editor."""
    chrome = channel.call("app.start", image_path=r"C:\Program Files\Google\Chrome\Application\chrome.exe",
                          windows=[{"class": "Chrome_WidgetWin_1", "title": "Chat - Wikipedia - Google Chrome",
                                    "rect": {"left": 100, "top": 80, "right": 900, "bottom": 600},
                                    "valueField": {"automationId": "view_1020",
                                                   "value": "https://fr.wikipedia.org/wiki/Chat"}}])
    got = answer(channel, "get_browser_context")
    assert got == {"ok": True, "value": {"status": "available", "browser": "chrome",
                                         "url": "https://fr.wikipedia.org/wiki/Chat",
                                         "tabTitle": "Chat - Wikipedia"}}, got
    notes = channel.call("app.start", image_path=r"C:\Program Files\Notes\notes.exe",
                         windows=[{"class": "NotesWindow", "title": "Notes", "text": "notes",
                                   "rect": {"left": 200, "top": 200, "right": 600, "bottom": 400}}])
    got = answer(channel, "get_browser_context")
    assert got == {"ok": True, "value": {"status": "not_applicable"}}, got
    for app in (notes, chrome):
        channel.call("app.stop", pid=app["pid"])


def check_deep_link(channel):
    """The link the program was started with, as the page asks for it."""
    got = answer(channel, "plugin:deep-link|get_current")
    assert got == {"ok": True, "value": [DEEP_LINK]}, got
    refused = answer(channel, "plugin:deep-link|register", {"protocol": "velquist"})
    assert not refused["ok"], "no page may register the scheme"


def check_dialog(channel):
    """The dialog service: the open-file dialog answers the page (the stand-in's
    dialog, scripted by nobody, is cancelled); a message box it cannot read is
    refused before any box shows. Boxes a person answers are the renderer's
    dialogs road."""
    opened = answer(channel, "plugin:dialog|open",
                    {"options": {"filters": [{"name": "Vel Quist Extension", "extensions": ["velqext"]}]}})
    assert opened == {"ok": True, "value": None}, opened
    got = answer(channel, "plugin:dialog|message", {})
    assert got == {"ok": False, "error": "invalid args `message` for command `message`: "
                                         "command message missing required key message"}, got
    shown = channel.call("dialog.list")["dialogs"]
    assert shown == [], shown


def check_detection(channel):
    """The system's detector, as the Translate page's "Detect" asks it."""
    for text, lang in (("  Bonjour tout le monde\n", "fr"), ("Guten Morgen, wie geht es dir?", "de"), (" \n ", "")):
        detected = answer(channel, "detect_language", {"text": text})
        assert detected == {"ok": True, "value": {"lang": lang, "confidence": 0.0}}, (text, detected)


def check_greeting_and_capabilities(channel):
    """The IPC probe, and the capability report around the pointer the desktop moved."""
    greeting = answer(channel, "greet", {"name": "Ada"})
    assert greeting == {"ok": True, "value": "Hello, Ada! You've been greeted from the native side."}, greeting
    channel.call("cursor.move", x=400, y=300)
    got = answer(channel, "get_desktop_capabilities")
    assert got["ok"], got
    report = got["value"]
    assert report["platform"] == "windows" and report["permissions"] == []
    assert [entry["capability"] for entry in report["capabilities"]] == [
        "selection_capture", "global_pointer_input", "mouse_shortcuts", "active_left_suppression",
        "screen_capture", "native_ocr", "cursor_ocr", "no_activate_window", "browser_context"]
    assert all(entry == {"capability": entry["capability"], "state": "available"} for entry in report["capabilities"])
    context = report["desktopContext"]
    assert context["state"] == "available" and context["monitors"], context
    assert context["cursor"] == {"displayId": context["monitors"][0]["id"],
                                 "globalLogical": {"x": 400.0, "y": 300.0}}, context


def files_under(folder, skip):
    for root, _dirs, names in os.walk(folder):
        if os.path.commonpath([root, skip]) == skip:
            continue
        for name in names:
            path = os.path.join(root, name)
            if os.path.isfile(path) and not os.path.islink(path):
                yield path


def check_token(channel, folder):
    saved = answer(channel, "account_secure_token_set", {"namespace": TOKEN_NAMESPACE, "token": TOKEN})
    assert saved["ok"] and saved["value"] is None, saved
    read = answer(channel, "account_secure_token_get", {"namespace": TOKEN_NAMESPACE})
    assert read == {"ok": True, "value": TOKEN}, read
    store = os.path.join(folder, "standin", "credentials", "current-user.json")
    assert stat.S_IMODE(os.stat(store).st_mode) == 0o600, oct(os.stat(store).st_mode)
    assert stat.S_IMODE(os.stat(os.path.dirname(store)).st_mode) == 0o700
    for path in files_under(folder, os.path.dirname(store)):
        with open(path, "rb") as f:
            assert TOKEN.encode() not in f.read(), f"the token is written in {path}"
    cleared = answer(channel, "account_secure_token_clear", {"namespace": TOKEN_NAMESPACE})
    assert cleared["ok"], cleared
    assert answer(channel, "account_secure_token_get", {"namespace": TOKEN_NAMESPACE}) == {"ok": True, "value": None}


def run(program, folder):
    box = Starts(program, folder)
    running = []
    try:
        first, channel = box.start_first(running, args=[DEEP_LINK])
        check_deep_link(channel)
        check_links(channel)
        check_token(channel, folder)
        check_detection(channel)
        check_dialog(channel)
        check_greeting_and_capabilities(channel)
        check_default_browser(channel)
        check_browser_context(channel)
        box.quit(channel, first)
    finally:
        box.end(running)


def main():
    control_channel.main("links and tokens end to end", "velquist-links-e2e-", run, log_tail=5000,
                         log_name="velquist.out")


if __name__ == "__main__":
    main()
