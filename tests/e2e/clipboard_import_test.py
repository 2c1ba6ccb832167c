#!/usr/bin/env python3
"""Files and a picture the user copied come into the real velquist as managed
images: the user copies a PNG and a text file in a file manager, and the main
page's `read_clipboard_import_payload` answers one handle and one rejected
file; the user copies a picture from an image editor, and the page gets one
handle whose image `write_clipboard_image` puts back on the clipboard with
the same pixels; no temporary file is left; a clipboard of text only answers
empty. Run by ctest; arguments: the program's path."""

import base64
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from clipboard_capture_test import entry  # noqa: E402
from control_channel import Program  # noqa: E402


def rgba_png(width, height, pixel):
    """An 8-bit RGBA PNG of one colour, as an image editor would copy it."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(pixel) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def drop_files(paths):
    """CF_HDROP's DROPFILES block with wide names."""
    names = b"".join((path + "\0").encode("utf-16-le") for path in paths) + b"\0\0"
    return struct.pack("<IiiII", 20, 0, 0, 0, 1) + names


def run(program, folder):
    box = Program(program, folder)
    # The program's temporary folder, where the managed images and the OCR
    # temporary files live: its profile's own, under the stand-in root.
    temporary = os.path.join(box.env["VELQUIST_STANDIN_ROOT"], "Temp")
    page = None
    try:
        channel = box.connect()
        page = control_channel.open_main_page(box, channel)
        control_channel.wait_main_window_shown(box)

        copied = os.path.join(folder, "copied")
        os.makedirs(copied)
        picture = os.path.join(copied, "red.png")
        with open(picture, "wb") as out:
            out.write(rgba_png(4, 3, (255, 0, 0, 255)))
        notes = os.path.join(copied, "notes.txt")
        with open(notes, "w") as out:
            out.write("not a picture")
        channel.call("clipboard.write", formats=[entry(drop_files([picture, notes]), 15)])
        files = page.invoke("read_clipboard_import_payload")
        assert files["kind"] == "images" and files["rejectedCount"] == 1, files
        assert len(files["images"]) == 1, files
        handle = files["images"][0]
        assert handle["kind"] == "managed-image" and handle["mimeType"] == "image/png", handle
        assert (handle["width"], handle["height"]) == (4, 3), handle
        assert os.path.exists(picture), "the copied file itself was touched"

        green = rgba_png(5, 2, (0, 200, 0, 128))
        channel.call("clipboard.write", formats=[entry(green, name="PNG")])
        pasted = page.invoke("read_clipboard_import_payload")
        assert pasted["kind"] == "images" and pasted["rejectedCount"] == 0 and len(pasted["images"]) == 1, pasted
        image = pasted["images"][0]
        assert image["mimeType"] == "image/bmp" and (image["width"], image["height"]) == (5, 2), image
        ocr_folder = os.path.join(temporary, "velquist-ocr")
        assert not os.path.exists(ocr_folder) or not os.listdir(ocr_folder), os.listdir(ocr_folder)
        store = os.path.join(temporary, "velquist-images-com_velquist")
        stored = sorted(name for name in os.listdir(store) if name.startswith("image-"))
        assert len(stored) == 2, stored

        # The registered picture goes back to the clipboard with its pixels.
        assert page.invoke("write_clipboard_image", {"handle": image}) is None
        written = {f.get("name"): base64.b64decode(f["bytes"]) for f in channel.call("clipboard.read")["formats"]}
        assert "PNG" in written, written.keys()
        assert control_channel.png_size(written["PNG"]) == (5, 2)
        assert set(control_channel.png_rows(written["PNG"])) == {bytes((0, 200, 0, 128)) * 5}

        channel.call("clipboard.write", formats=[entry(("only words\0").encode("utf-16-le"), 13)])
        assert page.invoke("read_clipboard_import_payload") == {"kind": "empty"}
    finally:
        if page is not None:
            page.close()
        box.stop()


def main():
    control_channel.main("clipboard import end to end", "velquist-clipboard-import-e2e-", run)


if __name__ == "__main__":
    main()
