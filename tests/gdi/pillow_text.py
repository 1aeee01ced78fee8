"""Draws Windows-1252 text without anti-aliasing with Pillow, the independent judge of the
GDI stand-in's rendering: FreeType hinting for monochrome, pen moved by whole-pixel
advances, no shaping.

usage: pillow_text.py FONT PIXELS WIDTH HEIGHT X BASELINE HEXTEXT OUT.pbm
"""
import sys

from PIL import Image, ImageDraw, ImageFont


def main(font, pixels, width, height, x, baseline, hextext, out):
    face = ImageFont.truetype(font, int(pixels), layout_engine=ImageFont.Layout.BASIC)
    image = Image.new("1", (int(width), int(height)), 1)
    draw = ImageDraw.Draw(image)
    draw.fontmode = "1"
    text = bytes.fromhex(hextext).decode("cp1252")
    draw.text((int(x), int(baseline)), text, font=face, fill=0, anchor="ls")
    image.save(out, format="PPM")


if __name__ == "__main__":
    main(*sys.argv[1:])
