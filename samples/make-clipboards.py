#!/usr/bin/python3
"""Writes the two samples that fltSave cannot make, a text entry and a file of several
entries, around bitmap payloads that the clp tool saved.

    make-clipboards.py FOLDER

reads FOLDER/picture-4.clp and FOLDER/photo-24.clp (saved by 'clp save') and writes
FOLDER/text.clp and FOLDER/several.clp. A clipboard file is the word 0xC350, an entry
count, 89-byte directory entries (format id, payload length, payload offset, format name)
and the payloads; a file saved by the tool holds one bitmap entry whose payload starts
at offset 93."""
import struct
import sys
from pathlib import Path

CF_TEXT, CF_OEMTEXT, CF_DIB = 1, 7, 8

TEXT = b"Hello from the clipboard.\r\nA CF_TEXT entry, drawn\r\nblack on white.\r\n\x00"
OEM_TEXT = b"An OEM text entry, which the filter passes over.\r\n\x00"


def clipboard_file(entries):
    """entries: (format id, format name, payload) in directory order."""
    offset = 4 + 89 * len(entries)
    directory, payloads = b"", b""
    for format_id, name, payload in entries:
        directory += struct.pack("<HII", format_id, len(payload), offset + len(payloads))
        directory += name.encode("ascii").ljust(79, b"\x00")
        payloads += payload
    return struct.pack("<HH", 0xC350, len(entries)) + directory + payloads


def saved_bitmap(path):
    """The bitmap payload of a clipboard file written by fltSave."""
    data = path.read_bytes()
    fid, count, format_id, length, offset = struct.unpack_from("<HHHII", data)
    assert (fid, count, format_id, offset) == (0xC350, 1, CF_DIB, 93), f"{path} is not as fltSave writes"
    return data[offset:offset + length]


def main():
    folder = Path(sys.argv[1])
    (folder / "text.clp").write_bytes(clipboard_file([(CF_TEXT, "", TEXT)]))
    (folder / "several.clp").write_bytes(clipboard_file([
        (CF_OEMTEXT, "", OEM_TEXT),
        (CF_DIB, "DIB Bitmap", saved_bitmap(folder / "picture-4.clp")),
        (CF_TEXT, "", TEXT),
        (CF_DIB, "DIB Bitmap", saved_bitmap(folder / "photo-24.clp")),
    ]))


if __name__ == "__main__":
    main()
