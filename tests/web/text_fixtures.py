#!/usr/bin/python3
"""Clipboard files of text entries the bundled samples lack, laid out from the published
layouts: lone and paired UTF-16 surrogates, a trailing half code unit, text with no NUL and
text behind its NUL, bytes a code page leaves undefined, in a 0xC350 and an NT file, among
entries that cannot be shown. Writes texts.clp and texts-nt.clp into the folder given."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clp"))
from clipboard_layouts import (CF_DIB, CF_LOCALE, CF_OEMTEXT, CF_TEXT, CF_UNICODETEXT, NT,  # noqa: E402
                               Entry, clipboard_file)


def units(*values):
    """UTF-16LE code units as given, lone surrogates and all."""
    return struct.pack("<%dH" % len(values), *values)


def utf16(text):
    return text.encode("utf-16-le")


# A 2 x 2 24-bit DIB: white, black / black, white.
DIB = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0) + (b"\xff" * 3 + b"\0" * 3 + b"\0\0") + (
    b"\0" * 3 + b"\xff" * 3 + b"\0\0")

WINDOWS3_ENTRIES = [
    # A lone high surrogate, a lone low one, a pair, CR LF, and text behind the NUL.
    Entry(CF_UNICODETEXT, utf16("lone ") + units(0xD800) + utf16(" high, ") + units(0xDC00) + utf16(" low, pair ")
          + units(0xD83D, 0xDE00) + utf16(" caf\u00e9\r\nline 2") + units(0) + utf16("hidden")),
    Entry(CF_LOCALE, struct.pack("<I", 0x0409)),
    # No NUL; the euro sign and an undefined byte of Windows-1252; a lone CR kept.
    Entry(CF_TEXT, b"caf\xe9 \x80 \x81 \x8d\r\nnext\rline"),
    # Box drawing of code page 437, no NUL.
    Entry(CF_OEMTEXT, b"\xc9\xcd\xbb \xb0\xb1\xb2 \x81\x82\r\nend"),
    Entry(CF_DIB, DIB),
    # A high surrogate the entry ends on, then half a code unit.
    Entry(CF_UNICODETEXT, utf16("ends ") + units(0xD83D) + b"A"),
]

NT_ENTRIES = [
    Entry(CF_LOCALE, struct.pack("<I", 0x0409)),
    Entry(CF_TEXT, b"first\r\n\x80\x81\0second"),
    Entry(CF_UNICODETEXT, utf16("low first ") + units(0xDE00, 0xD83D) + utf16(" then\r\nno NUL")),
    Entry(CF_DIB, DIB),
    Entry(CF_OEMTEXT, b"\xda\xc4\xbf\0"),
]

folder = sys.argv[1]
with open(os.path.join(folder, "texts.clp"), "wb") as out:
    out.write(clipboard_file(WINDOWS3_ENTRIES))
with open(os.path.join(folder, "texts-nt.clp"), "wb") as out:
    out.write(clipboard_file(NT_ENTRIES, file_id=NT))
