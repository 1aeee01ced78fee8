#!/usr/bin/python3
"""Writes the samples that fltSave cannot make: text entries, files of several entries
and the files of Windows NT, 2000 and XP, around bitmap payloads that the clp tool saved.

    make-clipboards.py FOLDER

reads FOLDER/picture-4.clp and FOLDER/photo-24.clp (saved by 'clp save') and
FOLDER/picture.png, and writes FOLDER/text.clp, several.clp, mixed.clp, nt-picture.clp,
nt-xp.clp, device-bitmap.clp and nt-formats.clp.

A Windows 3.x clipboard file is the word 0xC350, an entry count, 89-byte directory
entries (16-bit format id, 32-bit payload length and offset, 79-byte format name) and
the payloads; a file saved by the tool holds one bitmap entry whose payload starts at
offset 93. An NT file begins with 0xC351 (or 0xC352) and the count; its 172-byte entries
hold a 32-bit format id, length and offset, a 79-character UTF-16LE name and 2 bytes of
padding. Both are laid out by tests/clp/clipboard_layouts.py, as the tests lay them out."""
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "clp"))
from clipboard_layouts import (CF_BITMAP, CF_DIB, CF_DIBV5, CF_ENHMETAFILE, CF_HDROP, CF_LOCALE,  # noqa: E402
                               CF_METAFILEPICT, CF_OEMTEXT, CF_PALETTE, CF_TEXT, CF_UNICODETEXT, NT, NT2,
                               WINDOWS3, Entry, clipboard_file, read_directory)

# Registered formats: their names are stored in the entries.
RICH_TEXT = 0xC0A5
PNG_FORMAT, HTML_FORMAT = 0xC0B0, 0xC0B1

UNICODE_TEXT = "Grüße, €100 — ünïcödé text.\r\nSecond line ✓\r\n\0".encode("utf-16-le")
ANSI_TEXT = "Caf\u00e9 \u20ac5, na\u00efve \u2014 Windows-1252.\r\n\0".encode("cp1252")
OEM_BOX = "\u250c\u2500\u2510 code page 437 \u00c7\u00fc\r\n\u2514\u2500\u2518\r\n\0".encode("cp437")
LOCALE = struct.pack("<I", 0x0409)
RTF = b"{\\rtf1\\ansi Rich text\\par}\0"

TEXT = b"Hello from the clipboard.\r\nA CF_TEXT entry, drawn\r\nblack on white.\r\n\x00"
OEM_TEXT = b"An OEM text entry, which the filter passes over.\r\n\x00"


# A 16-colour palette and a 32 x 16 picture of 8-bit indexes into it: bands of colour down
# the picture, and a diagonal of the last colour. A device bitmap's rows are stored top
# row first, each of bmWidthBytes (even) bytes.
PALETTE_COLOURS = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
                   (192, 192, 192), (255, 140, 0), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
                   (255, 0, 255), (0, 255, 255), (255, 255, 255)]
DEVICE_WIDTH, DEVICE_HEIGHT = 32, 16


def log_palette(colours):
    """LOGPALETTE: palVersion 0x300, palNumEntries, then red, green, blue, flags each."""
    return struct.pack("<HH", 0x300, len(colours)) + b"".join(bytes((r, g, b, 0)) for r, g, b in colours)


def device_bitmap():
    """CF_BITMAP of a 0xC350 file: the 14-byte BITMAP (bmType, bmWidth, bmHeight,
    bmWidthBytes, bmPlanes, bmBitsPixel, bmBits), then the rows."""
    rows = bytes(15 if x == 2 * y else (x // 4) % 15 for y in range(DEVICE_HEIGHT) for x in range(DEVICE_WIDTH))
    return struct.pack("<hhhhBBI", 0, DEVICE_WIDTH, DEVICE_HEIGHT, DEVICE_WIDTH, 1, 8, 0) + rows


def dib_v5_with_alpha(width=16, height=8):
    """CF_DIBV5: a 124-byte BITMAPV5HEADER of 32 bits, BI_BITFIELDS with an alpha mask, in
    sRGB, bottom row first: red to blue across, alpha from 0 at the top to 255 at the foot."""
    pixels = b""
    for y in reversed(range(height)):
        alpha = round(255 * y / (height - 1))
        for x in range(width):
            red = round(255 * (width - 1 - x) / (width - 1))
            pixels += bytes((255 - red, 0, red, alpha))  # blue, green, red, alpha
    header = struct.pack("<IiiHHIIiiII", 124, width, height, 1, 32, 3, len(pixels), 2835, 2835, 0, 0)
    header += struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    header += struct.pack("<I", 0x73524742)  # LCS_sRGB
    header += bytes(36 + 12)  # endpoints and gamma, unused for sRGB
    header += struct.pack("<IIII", 4, 0, 0, 0)  # LCS_GM_IMAGES, no profile
    assert len(header) == 124
    return header + pixels


# Windows metafile records: the record's size in 16-bit words, its function, its words.
META_SETWINDOWORG, META_SETWINDOWEXT, META_SETBKMODE, META_SETTEXTCOLOR = 0x020B, 0x020C, 0x0102, 0x0209
META_CREATEPENINDIRECT, META_CREATEBRUSHINDIRECT, META_SELECTOBJECT = 0x02FA, 0x02FC, 0x012D
META_CREATEFONTINDIRECT, META_RECTANGLE, META_POLYGON, META_TEXTOUT, META_EOF = 0x02FB, 0x041B, 0x0324, 0x0521, 0x0000


def wmf_record(function, *words):
    return struct.pack("<IH", 3 + len(words), function) + struct.pack(f"<{len(words)}H", *(w & 0xFFFF for w in words))


def colour_words(r, g, b):
    """A COLORREF (0x00BBGGRR) as two words."""
    value = r | g << 8 | b << 16
    return value & 0xFFFF, value >> 16


def windows_metafile():
    """A metafile of a 200 x 100 window: a white pen, a filled orange rectangle, a blue
    triangle, and the word "Clipboard" in black Arial of 16 units. Its 18-byte header gives
    its size and largest record in words and its four objects."""
    text = b"Clipboard"
    padded = text + b"\0" * (len(text) % 2)
    records = [
        wmf_record(META_SETWINDOWORG, 0, 0),
        wmf_record(META_SETWINDOWEXT, 100, 200),  # y, then x
        wmf_record(META_CREATEPENINDIRECT, 0, 1, 0, *colour_words(255, 255, 255)),  # object 0
        wmf_record(META_SELECTOBJECT, 0),
        wmf_record(META_CREATEBRUSHINDIRECT, 0, *colour_words(255, 140, 0), 0),  # object 1, BS_SOLID
        wmf_record(META_SELECTOBJECT, 1),
        wmf_record(META_RECTANGLE, 90, 110, 10, 10),  # bottom, right, top, left
        wmf_record(META_CREATEBRUSHINDIRECT, 0, *colour_words(0, 0, 255), 0),  # object 2
        wmf_record(META_SELECTOBJECT, 2),
        wmf_record(META_POLYGON, 3, 130, 90, 190, 90, 160, 10),
        # object 3: LOGFONT of 16 units, weight 400, "Arial"
        struct.pack("<IH5h8B6s", 3 + 5 + 4 + 3, META_CREATEFONTINDIRECT, -16, 0, 0, 0, 400, *bytes(8), b"Arial\0"),
        wmf_record(META_SELECTOBJECT, 3),
        wmf_record(META_SETBKMODE, 1),  # TRANSPARENT
        wmf_record(META_SETTEXTCOLOR, *colour_words(0, 0, 0)),
        struct.pack("<IHh", 3 + 1 + len(padded) // 2 + 2, META_TEXTOUT, len(text)) + padded + struct.pack("<hh", 40, 20),
        wmf_record(META_EOF),
    ]
    body = b"".join(records)
    largest = max(len(r) for r in records) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(body)) // 2, 4, largest, 0)
    return header + body


def metafile_picture(metafile):
    """CF_METAFILEPICT of a 0xC350 file: METAFILEPICT of 16-bit fields (mm MM_ANISOTROPIC,
    xExt, yExt in 0.01 mm, hMF), then the metafile's bytes."""
    return struct.pack("<hhhH", 8, 5080, 2540, 0) + metafile


# Enhanced metafile records: type, size in bytes, then their fields.
EMR_HEADER, EMR_EOF, EMR_SETBKMODE, EMR_SETTEXTCOLOR, EMR_SELECTOBJECT = 1, 14, 18, 24, 37
EMR_CREATEPEN, EMR_CREATEBRUSHINDIRECT, EMR_RECTANGLE, EMR_EXTCREATEFONTINDIRECTW = 38, 39, 43, 82
EMR_EXTTEXTOUTW, EMR_POLYGON16 = 84, 86


def emr(kind, fields):
    return struct.pack("<II", kind, 8 + len(fields)) + fields


def colour(r, g, b):
    return r | g << 8 | b << 16


def enhanced_metafile():
    """The drawing of windows_metafile() as an enhanced metafile of 200 x 100 device
    pixels: a white pen, an orange rectangle, a blue triangle, "Clipboard" in black Arial."""
    text = "Clipboard".encode("utf-16-le")
    chars = len(text) // 2
    string_at = 8 + 16 + 12 + 40
    text_fields = (struct.pack("<iiiiIff", 40, 8, 120, 30, 1, 1.0, 1.0)  # bounds, GM_COMPATIBLE, scales
                   + struct.pack("<iiIIIiiiiI", 40, 20, chars, string_at, 0, 0, 0, -1, -1,
                                 string_at + len(text) + len(text) % 4)
                   + text + b"\0" * (len(text) % 4) + struct.pack(f"<{chars}I", *([9] * chars)))
    records = [
        emr(EMR_CREATEPEN, struct.pack("<IIiiI", 1, 0, 1, 0, colour(255, 255, 255))),
        emr(EMR_SELECTOBJECT, struct.pack("<I", 1)),
        emr(EMR_CREATEBRUSHINDIRECT, struct.pack("<IIII", 2, 0, colour(255, 140, 0), 0)),
        emr(EMR_SELECTOBJECT, struct.pack("<I", 2)),
        emr(EMR_RECTANGLE, struct.pack("<iiii", 10, 10, 110, 90)),
        emr(EMR_CREATEBRUSHINDIRECT, struct.pack("<IIII", 3, 0, colour(0, 0, 255), 0)),
        emr(EMR_SELECTOBJECT, struct.pack("<I", 3)),
        emr(EMR_POLYGON16, struct.pack("<iiiiI6h", 130, 10, 190, 90, 3, 130, 90, 190, 90, 160, 10)),
        # object 4: a LOGFONTW of 16 pixels, weight 400, "Arial"
        emr(EMR_EXTCREATEFONTINDIRECTW, struct.pack("<I5i8B", 4, -16, 0, 0, 0, 400, *bytes(8))
            + "Arial".encode("utf-16-le").ljust(64, b"\0")),
        emr(EMR_SELECTOBJECT, struct.pack("<I", 4)),
        emr(EMR_SETBKMODE, struct.pack("<I", 1)),
        emr(EMR_SETTEXTCOLOR, struct.pack("<I", colour(0, 0, 0))),
        emr(EMR_EXTTEXTOUTW, text_fields),
        emr(EMR_EOF, struct.pack("<III", 0, 16, 20)),
    ]
    body = b"".join(records)
    total = 88 + len(body)
    # Bounds and frame (0.01 mm at 96 pixels an inch), " EMF", version, sizes, 5 handles
    # (object 0 is the file's own), no description or palette, the reference device.
    header = emr(EMR_HEADER, struct.pack("<iiiiiiiiIIIIHHIIIiiii", 0, 0, 199, 99, 0, 0, 5291, 2646, 0x464D4520,
                                         0x10000, total, len(records) + 1, 5, 0, 0, 0, 0, 1024, 768, 270, 203))
    assert len(header) == 88
    return header + body


def html_format(document):
    """"HTML Format": a header of byte offsets of ten digits, then the document."""
    head = "Version:0.9\r\nStartHTML:{:010d}\r\nEndHTML:{:010d}\r\nStartFragment:{:010d}\r\nEndFragment:{:010d}\r\n"
    start = len(head.format(0, 0, 0, 0))
    body = document.encode("utf-8")
    fragment = start + body.index(b"<!--StartFragment-->") + len(b"<!--StartFragment-->")
    return head.format(start, start + len(body), fragment, start + body.index(b"<!--EndFragment-->")).encode() + body


HTML = html_format("<html><body><!--StartFragment--><p>Copied <b>from a page</b> \u2014 caf\u00e9</p>"
                   "<!--EndFragment--></body></html>")


def dropped_files(names):
    """CF_HDROP: DROPFILES (pFiles 20, pt, fNC, fWide 1), then UTF-16LE names, each ended
    by a NUL, and a NUL after the last."""
    listed = b"".join(name.encode("utf-16-le") + b"\0\0" for name in names) + b"\0\0"
    return struct.pack("<IiiII", 20, 0, 0, 0, 1) + listed


def laid_out(file_id, entries):
    """entries: (format id, format name, payload) in directory order."""
    return clipboard_file([Entry(format_id, payload, name) for format_id, name, payload in entries], file_id)


def saved_bitmap(path):
    """The bitmap payload of a clipboard file written by fltSave."""
    data = path.read_bytes()
    file_id, count, directory = read_directory(data)
    format_id, length, offset, _ = directory[0]
    assert (file_id, count, format_id, offset) == (WINDOWS3, 1, CF_DIB, 93), f"{path} is not as fltSave writes"
    return data[offset:offset + length]


def main():
    folder = Path(sys.argv[1])
    (folder / "text.clp").write_bytes(laid_out(WINDOWS3, [(CF_TEXT, "", TEXT)]))
    (folder / "several.clp").write_bytes(laid_out(WINDOWS3, [
        (CF_OEMTEXT, "", OEM_TEXT),
        (CF_DIB, "DIB Bitmap", saved_bitmap(folder / "picture-4.clp")),
        (CF_TEXT, "", TEXT),
        (CF_DIB, "DIB Bitmap", saved_bitmap(folder / "photo-24.clp")),
    ]))
    picture, photo = saved_bitmap(folder / "picture-4.clp"), saved_bitmap(folder / "photo-24.clp")
    (folder / "mixed.clp").write_bytes(laid_out(WINDOWS3, [
        (CF_UNICODETEXT, "", UNICODE_TEXT),
        (CF_LOCALE, "", LOCALE),
        (RICH_TEXT, "Rich Text Format", RTF),
        (CF_TEXT, "", ANSI_TEXT),
        (CF_OEMTEXT, "", OEM_BOX),
        (CF_DIB, "DIB Bitmap", photo),
    ]))
    (folder / "nt-picture.clp").write_bytes(laid_out(NT, [
        (CF_UNICODETEXT, "", UNICODE_TEXT),
        (CF_DIB, "", picture),
    ]))
    (folder / "nt-xp.clp").write_bytes(laid_out(NT2, [
        (CF_LOCALE, "", LOCALE),
        (RICH_TEXT, "Rich Text Format", RTF),
        (CF_UNICODETEXT, "", UNICODE_TEXT),
        (CF_TEXT, "", ANSI_TEXT),
        (CF_DIB, "", photo),
    ]))
    (folder / "device-bitmap.clp").write_bytes(laid_out(WINDOWS3, [
        (CF_BITMAP, "", device_bitmap()),
        (CF_PALETTE, "", log_palette(PALETTE_COLOURS)),
        (CF_METAFILEPICT, "", metafile_picture(windows_metafile())),
    ]))
    (folder / "nt-formats.clp").write_bytes(laid_out(NT2, [
        (CF_LOCALE, "", LOCALE),
        (CF_DIBV5, "", dib_v5_with_alpha()),
        (CF_ENHMETAFILE, "", enhanced_metafile()),
        (PNG_FORMAT, "PNG", (folder / "picture.png").read_bytes()),
        (HTML_FORMAT, "HTML Format", HTML),
        (RICH_TEXT, "Rich Text Format", RTF),
        (CF_HDROP, "", dropped_files(["C:\\Users\\Public\\Pictures\\picture.png",
                                     "C:\\Users\\Public\\Documents\\caf\u00e9.txt"])),
    ]))


if __name__ == "__main__":
    main()
