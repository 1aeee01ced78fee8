#!/usr/bin/python3
"""Pillow's reading of a picture, as the page's tests compare it: width, height, the number
of palette entries (0 when it has none), then the pixels as RGB bytes, top row first.
With --over-white, transparency is laid over white in the stored values, as a viewer
without transparency shows it; 16-bit grey keeps its top byte there, as Pillow keeps it of
every other 16-bit kind and browsers of all."""
import sys

from PIL import Image


def over_white(image):
    if image.mode in ("I", "I;16", "I;16B"):
        key = image.info.get("transparency")
        rgba = [(v >> 8,) * 3 + (0 if v == key else 255,) for v in image.getdata()]
    else:
        rgba = image.convert("RGBA").getdata()
    laid = bytes((c * a + 255 * (255 - a) + 127) // 255 for r, g, b, a in rgba for c in (r, g, b))
    return Image.frombytes("RGB", image.size, laid)


with Image.open(sys.argv[1]) as image:
    image.load()
    palette = len(image.getpalette()) // 3 if image.mode == "P" else 0
    rgb = over_white(image) if "--over-white" in sys.argv[2:] else image.convert("RGB")
    sys.stdout.buffer.write(b"%d %d %d\n" % (rgb.width, rgb.height, palette) + rgb.tobytes())
