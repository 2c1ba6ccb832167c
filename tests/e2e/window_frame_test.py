#!/usr/bin/env python3
"""The main window's frame and the translation panel's title bar as a person
uses them on the stand-in desktop, through the real program: the main window
opens in the middle of the screen; its title-bar buttons, clicked with the
mouse, maximise it (marked maximised, exactly the work area) and restore it,
minimise it (it keeps its taskbar button, and a click there brings it back);
moved elsewhere and closed with its close button it goes from the screen, and
the next start opens it where the user left it. The panel's pin and close
buttons, clicked with the mouse, pin it and put it away. Run by ctest;
arguments: the program's path."""

import base64
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from desktop_control_test import START_TIMEOUT_S, STEP_TIMEOUT_S, png_size, wait_until  # noqa: E402
from window_runtime_test import Program, labelled, page_at  # noqa: E402

# Where the user puts the main window before closing it.
MOVED_TO = (140, 90)


def centre_of(page, window, selector):
    """The screen point in the middle of what the page draws for selector."""
    box = wait_until(f"{selector} drawn", lambda: page.evaluate(
        f"(() => {{ const e = document.querySelector({selector!r}); if (!e) return null;"
        " const r = e.getBoundingClientRect(); return r.width > 0 ? [r.left + r.width / 2, r.top + r.height / 2]"
        " : null; })()"), START_TIMEOUT_S)
    scale = window["dpi"] / 96
    client = window["client_rect"]
    return {"x": int(client["left"] + box[0] * scale), "y": int(client["top"] + box[1] * scale)}


def click(channel, page, label, selector):
    # What a person sees: the page laid out at its window's size (a window just
    # restored or shown draws its new layout a moment later).
    def settled():
        window = labelled(channel, label)
        client = window["client_rect"]
        width = (client["right"] - client["left"]) * 96 / window["dpi"]
        return window if abs(page.evaluate("window.innerWidth") - width) <= 1 else None
    window = wait_until(f"the {label} page laid out at its window's size", settled)
    channel.call("mouse", action="click", **centre_of(page, window, selector))


def click_for(channel, page, label, selector, what, done):
    """Clicks until done() holds, as a person clicks again when a click showed nothing
    (a window just shown may still be settling where it is)."""
    for attempt in range(3):
        click(channel, page, label, selector)
        try:
            return wait_until(what, done, 10 if attempt < 2 else STEP_TIMEOUT_S)
        except AssertionError:
            if attempt == 2:
                raise
    return None


def primary_work_area(channel):
    monitors = channel.call("desktop.monitors")["monitors"]
    return next(m for m in monitors if m["primary"])["work_area"]


def window_state_entry(folder, label):
    """The program's remembered frame of label, or None."""
    for root, _dirs, files in os.walk(folder):
        if ".window-state.json" in files:
            with open(os.path.join(root, ".window-state.json")) as f:
                try:
                    return json.load(f)["windows"].get(label)
                except (ValueError, KeyError):
                    return None
    return None


def set_primary_dpi(channel, dpi):
    monitors = channel.call("desktop.monitors")["monitors"]
    for monitor in monitors:
        if monitor["primary"]:
            monitor["dpi"] = dpi
    channel.call("desktop.monitors", monitors=monitors)


def a_dpi_change_is_remembered(channel, folder):
    """The user changes the display's scale: the window's remembered frame
    follows without any move or resize of the window."""
    before = wait_until("the main window's frame remembered", lambda: window_state_entry(folder, "main"))
    set_primary_dpi(channel, 144)
    scaled = wait_until("the frame remembered at the new scale", lambda: (
        lambda entry: entry if entry and entry != before else None)(window_state_entry(folder, "main")))
    set_primary_dpi(channel, 96)
    wait_until("the frame remembered at the old scale again", lambda: (
        lambda entry: entry if entry and entry != scaled else None)(window_state_entry(folder, "main")))


def grab(channel, folder, name):
    shot = channel.call("screen.grab", rect={"left": 0, "top": 0, "right": 1920, "bottom": 1080})
    png = base64.b64decode(shot["png"])
    assert png_size(png)[0] > 0
    path = os.path.join(folder, name)
    with open(path, "wb") as out:
        out.write(png)
    print(f"screenshot: {path}")


def the_main_windows_frame(channel, page, folder):
    work = primary_work_area(channel)
    main = labelled(channel, "main")
    rect = main["rect"]
    centre = ((rect["left"] + rect["right"]) // 2, (rect["top"] + rect["bottom"]) // 2)
    expected = ((work["left"] + work["right"]) // 2, (work["top"] + work["bottom"]) // 2)
    assert abs(centre[0] - expected[0]) <= 2 and abs(centre[1] - expected[1]) <= 2, (rect, work)
    # The page's idea of where its window is agrees with the screen.
    assert page.invoke("plugin:window|outer_position") == {"x": rect["left"], "y": rect["top"]}

    click(channel, page, "main", '[data-action="maximize"]')
    maximised = wait_until("the main window maximised", lambda: (
        lambda w: w if w["maximized"] else None)(labelled(channel, "main")))
    assert maximised["rect"] == work, (maximised["rect"], work)
    grab(channel, folder, "main-maximised.png")
    click(channel, page, "main", '[data-action="maximize"]')
    restored = wait_until("the main window restored", lambda: (
        lambda w: w if not w["maximized"] else None)(labelled(channel, "main")))
    assert restored["rect"] == rect, (restored["rect"], rect)

    click(channel, page, "main", '[data-action="minimize"]')
    minimised = wait_until("the main window minimised", lambda: (
        lambda w: w if w["minimized"] else None)(labelled(channel, "main")))
    assert minimised["visible"], "a minimised window keeps its taskbar button"
    time.sleep(0.3)  # a person looks for the taskbar button
    channel.call("taskbar.click", hwnd=minimised["hwnd"])
    back = wait_until("the main window back from the taskbar", lambda: (
        lambda w: w if not w["minimized"] and w["foreground"] else None)(labelled(channel, "main")))
    assert back["rect"] == rect, (back["rect"], rect)
    wait_until("the main page visible again", lambda: page.evaluate("document.visibilityState") == "visible")

    a_dpi_change_is_remembered(channel, folder)

    # Moved elsewhere by the user, then closed with its own close button,
    # which keeps the place before the window goes.
    channel.call("window.move", hwnd=back["hwnd"], x=MOVED_TO[0], y=MOVED_TO[1])
    wait_until("the page told of the move", lambda: page.invoke("plugin:window|outer_position") == {
        "x": MOVED_TO[0], "y": MOVED_TO[1]})
    click(channel, page, "main", '[data-action="close"]')
    wait_until("the main window closed to hide", lambda: not labelled(channel, "main")["visible"])


def the_panels_title_bar(program, channel, page, folder):
    port = program.port
    # The main window shows itself at start; the panel comes over it once it has.
    wait_until("the main window on screen", lambda: (labelled(channel, "main") or {}).get("visible"))
    ensuring = page.invoke_async("ensure_secondary_application_window", {"label": "translation"})
    panel_target = wait_until("the translation page", lambda: page_at(port, "/translation"), START_TIMEOUT_S)
    panel = program.attach(panel_target)
    assert page.result(ensuring) is None
    page.invoke("show_window_no_activate", {"label": "translation", "topmost": False})
    wait_until("the panel on screen", lambda: labelled(channel, "translation")["visible"])
    assert page.invoke("get_translation_pinned") is False

    click_for(channel, panel, "translation", '[data-action="pin"]', "the panel pinned",
              lambda: page.invoke("get_translation_pinned") is True)
    # The page learns of the pin from the native side's event, a frame or two after the state flips.
    wait_until("the pin button shown pressed", lambda: panel.evaluate(
        "document.querySelector('[data-action=\"pin\"]').getAttribute('aria-pressed')") == "true")
    grab(channel, folder, "panel-pinned.png")
    click_for(channel, panel, "translation", '[data-action="pin"]', "the panel unpinned",
              lambda: page.invoke("get_translation_pinned") is False)

    panel_hwnd = labelled(channel, "translation")["hwnd"]
    click(channel, panel, "translation", '[data-action="close"]')
    wait_until("the panel put away", lambda: not labelled(channel, "translation")["visible"])
    assert labelled(channel, "translation")["hwnd"] == panel_hwnd, "closing the panel hides it"


def run(program, folder):
    first = Program(program, folder, "velquist")
    try:
        first.open()
        the_panels_title_bar(first, first.channel, first.page, folder)
        the_main_windows_frame(first.channel, first.page, folder)
    finally:
        first.stop()
    again = Program(program, folder, "velquist-restarted")
    try:
        again.open()
        main = labelled(again.channel, "main")
        assert (main["rect"]["left"], main["rect"]["top"]) == MOVED_TO, main["rect"]
        grab(again.channel, folder, "main-reopened.png")
    finally:
        again.stop()


if __name__ == "__main__":
    control_channel.main("window frame end to end", "velquist-window-frame-e2e-", run)
