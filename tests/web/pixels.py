#!/usr/bin/python3
"""Pillow's reading of a picture, as the page's tests compare it: width, height, the number
of palette entries (0 when it has none), then the pixels as RGB bytes, top row first."""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as image:
    image.load()
    palette = len(image.getpalette()) // 3 if image.mode == "P" else 0
    rgb = image.convert("RGB")
    sys.stdout.buffer.write(b"%d %d %d\n" % (rgb.width, rgb.height, palette) + rgb.tobytes())
