#!/usr/bin/python3
"""Clipboard files of every kind `clp extract` writes besides bitmaps and text, laid out from
the published layouts, for the page's tests: a V5 bitmap with alpha, device bitmaps,
pictures stored as PNG, JPEG and GIF, HTML and SVG whose scripts must never run, rich text,
both kinds of metafile, a palette, dropped files and a locale; and a file of the same kinds
whose lengths do not fit. Writes kinds.clp, kinds-nt.clp and hostile-kinds.clp into the
folder given."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clp"))
from clipboard_layouts import CF_BITMAP, CF_LOCALE, NT, Entry, clipboard_file  # noqa: E402
from metafile_records import (CF_ENHMETAFILE, CF_METAFILEPICT, metafile_pict, shapes_emf,  # noqa: E402
                              shapes_wmf)
from test_clp_extract import (CF_DIBV5, CF_DSPBITMAP, CF_HDROP, CF_PALETTE, device_bitmap, dib32,  # noqa: E402
                              drop_files, html_format, log_palette, packed_rows, picture_bytes)

# 16 x 16 in quadrants: opaque red, fully transparent white, half-transparent blue, opaque green.
QUADRANTS = [[(255, 0, 0, 255) if x < 8 else (255, 255, 255, 0) for x in range(16)] for _ in range(8)] + [
    [(0, 0, 255, 128) if x < 8 else (0, 255, 0, 255) for x in range(16)] for _ in range(8)]

# What a script or handler of the file would leave behind if it ever ran.
HOSTILE_HTML = ('<html><body><p id="from-file">hello</p><script>window.ranFromFile = 1;</script>'
                '<img src="x" onerror="window.ranFromFile = 2"></body></html>')
HOSTILE_SVG = (b'<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4" '
               b'onload="window.ranFromFile = 3"><script>window.ranFromFile = 4;</script>'
               b'<rect id="from-file" width="4" height="4"/></svg>\n')

# 8 x 2 at 1 bit: the top row alternates black and white, the bottom row is white.
MONO_ROWS = [[bytes(r)] for r in packed_rows([[x % 2 for x in range(8)], [1] * 8], 1)]


def kinds(nt=False):
    return [
        Entry(CF_DIBV5, dib32(16, 16, QUADRANTS, header_size=124, compression=3, alpha_mask=0xFF000000)),
        Entry(CF_BITMAP, device_bitmap(8, 2, 1, 1, MONO_ROWS, long_record=nt)),
        Entry(0xC001, picture_bytes("PNG"), name="PNG"),
        Entry(0xC002, picture_bytes("JPEG"), name="JFIF"),
        Entry(0xC003, picture_bytes("GIF"), name="GIF"),
        Entry(0xC004, html_format(HOSTILE_HTML), name="HTML Format"),
        Entry(0xC005, HOSTILE_SVG, name="image/svg+xml"),
        Entry(0xC006, b"{\\rtf1\\ansi hello}\0", name="Rich Text Format"),
        Entry(CF_METAFILEPICT, metafile_pict(shapes_wmf(), x_ext=2000, y_ext=1000, nt=nt)),
        Entry(CF_ENHMETAFILE, shapes_emf()),
        Entry(CF_PALETTE, log_palette([(255, 0, 0), (0, 128, 255)])),
        Entry(CF_HDROP, drop_files(["C:\\one.txt", "C:\\two <b>.png"], wide=True)),
        Entry(CF_LOCALE, struct.pack("<I", 0x0409)),
        Entry(CF_DSPBITMAP, device_bitmap(8, 2, 1, 1, MONO_ROWS, long_record=nt)),
    ]


def hostile():
    return [
        # A record of 30000 x 30000 whose rows the entry does not hold.
        Entry(CF_BITMAP, struct.pack("<hhhhBBI", 0, 30000, 30000, 3750, 1, 1, 0)),
        # A V5 header stating more rows than follow.
        Entry(CF_DIBV5, dib32(16, 16, QUADRANTS, header_size=124, compression=3, alpha_mask=0xFF000000)[:200]),
        # A stored PNG that is none.
        Entry(0xC001, b"<script>window.ranFromFile = 5</script>", name="PNG"),
        # A palette of 65535 colours in 8 bytes.
        Entry(CF_PALETTE, struct.pack("<HH", 0x300, 0xFFFF) + b"\0" * 4),
        # A metafile whose header states more than the entry holds.
        Entry(CF_ENHMETAFILE, shapes_emf()[:100]),
    ]


def main(folder):
    with open(os.path.join(folder, "kinds.clp"), "wb") as out:
        out.write(clipboard_file(kinds()))
    with open(os.path.join(folder, "kinds-nt.clp"), "wb") as out:
        out.write(clipboard_file(kinds(nt=True), file_id=NT))
    with open(os.path.join(folder, "hostile-kinds.clp"), "wb") as out:
        out.write(clipboard_file(hostile()))


if __name__ == "__main__":
    main(sys.argv[1])
