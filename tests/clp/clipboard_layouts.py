"""Clipboard files written from the published layouts, for tests and benchmarks of the
clp tool, independently of the tool's own reader.

Windows 3.x (0xC350): 16-bit id, 16-bit count, then 89-byte entries: 16-bit format id,
32-bit length, 32-bit offset, 79-byte 8-bit name. Windows NT (0xC351, 0xC352): the same
header, then 172-byte entries: 32-bit format id, length and offset, a 79-character
UTF-16LE name, 2 bytes of padding."""
import struct

WINDOWS3, NT, NT2 = 0xC350, 0xC351, 0xC352
ENTRY_SIZE = {WINDOWS3: 89, NT: 172, NT2: 172}

CF_TEXT, CF_BITMAP, CF_OEMTEXT, CF_DIB, CF_UNICODETEXT, CF_LOCALE = 1, 2, 7, 8, 13, 16
CF_METAFILEPICT, CF_PALETTE, CF_ENHMETAFILE, CF_HDROP, CF_DIBV5 = 3, 9, 14, 15, 17

# The names Windows gives its standard and display formats.
STANDARD_NAMES = {
    1: "CF_TEXT", 2: "CF_BITMAP", 3: "CF_METAFILEPICT", 4: "CF_SYLK", 5: "CF_DIF", 6: "CF_TIFF",
    7: "CF_OEMTEXT", 8: "CF_DIB", 9: "CF_PALETTE", 10: "CF_PENDATA", 11: "CF_RIFF", 12: "CF_WAVE",
    13: "CF_UNICODETEXT", 14: "CF_ENHMETAFILE", 15: "CF_HDROP", 16: "CF_LOCALE", 17: "CF_DIBV5",
    0x80: "CF_OWNERDISPLAY", 0x81: "CF_DSPTEXT", 0x82: "CF_DSPBITMAP", 0x83: "CF_DSPMETAFILEPICT",
    0x8E: "CF_DSPENHMETAFILE",
}


class Entry:
    """A directory entry; `length` and `offset` default to those of the laid-out payload."""

    def __init__(self, format_id, payload=b"", name="", length=None, offset=None, raw_name=None):
        self.format_id, self.payload, self.name = format_id, payload, name
        self.length, self.offset, self.raw_name = length, offset, raw_name


def encode_name(file_id, entry):
    if entry.raw_name is not None:
        return entry.raw_name
    if file_id == WINDOWS3:
        return entry.name.encode("cp1252").ljust(79, b"\0")
    return entry.name.encode("utf-16-le").ljust(158, b"\0") + b"\0\0"


def clipboard_file(entries, file_id=WINDOWS3, count=None):
    """The whole file: header, directory, payloads back to back in directory order."""
    size = ENTRY_SIZE[file_id]
    offset = 4 + size * len(entries)
    directory, payloads, laid = [], [], 0
    for e in entries:
        length = len(e.payload) if e.length is None else e.length
        at = offset + laid if e.offset is None else e.offset
        layout = "<HII" if file_id == WINDOWS3 else "<III"
        directory.append(struct.pack(layout, e.format_id, length, at) + encode_name(file_id, e))
        payloads.append(e.payload)
        laid += len(e.payload)
    header = struct.pack("<HH", file_id, len(entries) if count is None else count)
    return header + b"".join(directory) + b"".join(payloads)


def read_directory(data):
    """(format id, length, offset, name) of each whole entry, by the layouts."""
    file_id, count = struct.unpack_from("<HH", data)
    size = ENTRY_SIZE[file_id]
    entries = []
    for i in range(min(count, (len(data) - 4) // size)):
        at = 4 + size * i
        if file_id == WINDOWS3:
            format_id, length, offset = struct.unpack_from("<HII", data, at)
            name = data[at + 10:at + 89].split(b"\0")[0].decode("cp1252", errors="replace")
        else:
            format_id, length, offset = struct.unpack_from("<III", data, at)
            name = data[at + 12:at + 170].decode("utf-16-le", errors="replace").split("\0")[0]
        entries.append((format_id, length, offset, name))
    return file_id, count, entries


def payloads(data):
    """(format id, payload) of each whole entry, the payload as far as the file holds it."""
    return [(format_id, data[offset:offset + length]) for format_id, length, offset, _ in read_directory(data)[2]]


def format_name(format_id, name):
    if format_id in STANDARD_NAMES:
        return STANDARD_NAMES[format_id]
    if 0xC000 <= format_id <= 0xFFFF:
        return name or "registered format"
    if 0x80 <= format_id <= 0xFF:
        return "display format"
    if 0x200 <= format_id <= 0x2FF:
        return f"CF_PRIVATEFIRST+{format_id - 0x200}"
    if 0x300 <= format_id <= 0x3FF:
        return f"CF_GDIOBJFIRST+{format_id - 0x300}"
    return "unknown format"
