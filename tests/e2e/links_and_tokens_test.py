#!/usr/bin/env python3
"""The real velquist's links, language detection and account token, driven
through its own page and the stand-in desktop's control channel: Help opens
the help centre in the default browser (the control channel lists what was
opened); a file: or javascript: link is refused with its text and opens
nothing; "Bonjour tout le monde" is detected as French by the system's
detector the page asks; a token saved through the store is read
back, appears in no log or profile file, and the store file is the user's
alone. Run by ctest; arguments: the program's path."""

import json
import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from program_starts import Starts, invoke_script, wait_until  # noqa: E402

HELP_ORIGIN = "https://velquist.app/"
TOKEN_NAMESPACE = "user-0123456789abcdef"
TOKEN = "vq-session-7f3a9c1e5b2d4068"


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
    mail = answer(channel, "plugin:opener|open_url", {"url": "mailto:help@velquist.app"})
    assert mail["ok"], mail
    assert opened_urls(channel)[-1] == "mailto:help@velquist.app"


def check_detection(channel):
    """The system's detector, as the Translate page's "Detect" asks it."""
    for text, lang in (("  Bonjour tout le monde\n", "fr"), ("Guten Morgen, wie geht es dir?", "de"), (" \n ", "")):
        detected = answer(channel, "detect_language", {"text": text})
        assert detected == {"ok": True, "value": {"lang": lang, "confidence": 0.0}}, (text, detected)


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
        first, channel = box.start_first(running)
        check_links(channel)
        check_token(channel, folder)
        check_detection(channel)
        box.quit(channel, first)
    finally:
        box.end(running)


def main():
    control_channel.main("links and tokens end to end", "velquist-links-e2e-", run, log_tail=5000,
                         log_name="velquist.out")


if __name__ == "__main__":
    main()
