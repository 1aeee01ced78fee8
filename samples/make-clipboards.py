#!/usr/bin/python3
"""Writes the samples that fltSave cannot make: text entries, files of several entries
and the files of Windows NT, 2000 and XP, around bitmap payloads that the clp tool saved.

    make-clipboards.py FOLDER

reads FOLDER/picture-4.clp and FOLDER/photo-24.clp (saved by 'clp save') and writes
FOLDER/text.clp, several.clp, mixed.clp, nt-picture.clp and nt-xp.clp.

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
from clipboard_layouts import (CF_DIB, CF_LOCALE, CF_OEMTEXT, CF_TEXT, CF_UNICODETEXT, NT, NT2,  # noqa: E402
                               WINDOWS3, Entry, clipboard_file, read_directory)

RICH_TEXT = 0xC0A5  # a registered format: its name is stored in the entry

UNICODE_TEXT = "Grüße, €100 — ünïcödé text.\r\nSecond line ✓\r\n\0".encode("utf-16-le")
ANSI_TEXT = "Caf\u00e9 \u20ac5, na\u00efve \u2014 Windows-1252.\r\n\0".encode("cp1252")
OEM_BOX = "\u250c\u2500\u2510 code page 437 \u00c7\u00fc\r\n\u2514\u2500\u2518\r\n\0".encode("cp437")
LOCALE = struct.pack("<I", 0x0409)
RTF = b"{\\rtf1\\ansi Rich text\\par}\0"

TEXT = b"Hello from the clipboard.\r\nA CF_TEXT entry, drawn\r\nblack on white.\r\n\x00"
OEM_TEXT = b"An OEM text entry, which the filter passes over.\r\n\x00"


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


if __name__ == "__main__":
    main()
