#!/usr/bin/python3
"""Pillow's reading of a picture, as the page's tests compare it: width, height, the number
of palette entries (0 when it has none, 2 for black and white), then the pixels as RGB bytes, top row first.
A 0xC350 clipboard file stands for its first entry, a packed DIB, which Pillow reads as
such. With --over-white, transparency is laid over white in the stored values, as a viewer
without transparency shows it; 16-bit grey keeps its top byte there, as Pillow keeps it of
every other 16-bit kind and browsers of all."""
import io
import struct
import sys

from PIL import BmpImagePlugin, Image


def first_entry_dib(data):
    """The payload of a 0xC350 file's first entry."""
    if len(data) < 4 + 89 or struct.unpack_from("<H", data, 0)[0] != 0xC350:
        sys.exit("not a 0xC350 clipboard file with an entry")
    length, offset = struct.unpack_from("<II", data, 6)
    if offset > len(data) or length > len(data) - offset:
        sys.exit("the first entry runs past the end of the file")
    return BmpImagePlugin.DibImageFile(io.BytesIO(data[offset:offset + length]))


def over_white(image):
    if image.mode in ("I", "I;16", "I;16B"):
        key = image.info.get("transparency")
        rgba = [(v >> 8,) * 3 + (0 if v == key else 255,) for v in image.getdata()]
    else:
        rgba = image.convert("RGBA").getdata()
    laid = bytes((c * a + 255 * (255 - a) + 127) // 255 for r, g, b, a in rgba for c in (r, g, b))
    return Image.frombytes("RGB", image.size, laid)


with open(sys.argv[1], "rb") as file:
    data = file.read()
with first_entry_dib(data) if data[:2] == b"\x50\xc3" else Image.open(io.BytesIO(data)) as image:
    image.load()
    # Pillow reads a black-and-white 1-bit bitmap as mode "1", without a palette.
    palette = len(image.getpalette()) // 3 if image.mode == "P" else 2 if image.mode == "1" else 0
    rgb = over_white(image) if "--over-white" in sys.argv[2:] else image.convert("RGB")
    sys.stdout.buffer.write(b"%d %d %d\n" % (rgb.width, rgb.height, palette) + rgb.tobytes())
