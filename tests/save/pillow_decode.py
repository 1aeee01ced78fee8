#!/usr/bin/python3
"""Decodes pictures with Pillow, as a judge independent of our own decoders.

Usage: pillow_decode.py LIST OUT
LIST holds one "OFFSET PATH" line per picture. Each PATH is read from byte OFFSET on:
a packed DIB when OFFSET is not 0 (the payload of a clipboard file), else a BMP file. OUT receives, per picture, its width and height as
32-bit little-endian numbers, then its pixels as red, green, blue, top row first.
Exits 3 when Pillow is missing, so the caller can skip rather than fail.
"""
import io
import struct
import sys

try:
    from PIL import Image
except ImportError:
    sys.exit(3)


def decode(path, offset):
    with open(path, "rb") as f:
        data = f.read()[offset:]
    formats = ["DIB"] if offset else ["BMP"]
    with Image.open(io.BytesIO(data), formats=formats) as image:
        rgb = image.convert("RGB")
        return struct.pack("<II", rgb.width, rgb.height) + rgb.tobytes()


def main(list_path, out_path):
    with open(list_path) as listing, open(out_path, "wb") as out:
        for line in listing:
            offset, path = line.rstrip("\n").split(" ", 1)
            out.write(decode(path, int(offset)))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
