#!/usr/bin/python3
"""Draws the source pictures of the samples with Pillow: picture.png, a small paletted
scene of flat colours (which RLE8 compresses well), and photo.png, a 24-bit picture of
smooth gradients. Run with Debian's /usr/bin/python3, which has Pillow."""
import sys
from pathlib import Path

from PIL import Image, ImageDraw

PALETTE = [
    (135, 190, 235),  # sky
    (175, 215, 245),  # pale sky
    (255, 210, 60),   # sun
    (70, 150, 70),    # far hill
    (40, 110, 45),    # near hill
    (120, 80, 40),    # trunk
    (25, 80, 30),     # leaves
    (250, 250, 250),  # cloud
    (200, 40, 40),    # roof
    (230, 220, 190),  # wall
    (60, 60, 90),     # door
]


def picture(width=64, height=48):
    image = Image.new("P", (width, height), 0)
    image.putpalette([c for rgb in PALETTE for c in rgb])
    draw = ImageDraw.Draw(image)
    draw.rectangle([0, 0, width, 10], fill=1)
    draw.ellipse([46, 4, 58, 16], fill=2)
    draw.ellipse([6, 6, 24, 14], fill=7)
    draw.ellipse([-20, 26, 40, 70], fill=3)
    draw.ellipse([20, 30, 90, 80], fill=4)
    draw.rectangle([10, 28, 13, 40], fill=5)
    draw.ellipse([4, 18, 19, 31], fill=6)
    draw.rectangle([34, 28, 52, 40], fill=9)
    draw.polygon([(32, 28), (43, 19), (54, 28)], fill=8)
    draw.rectangle([41, 33, 45, 40], fill=10)
    return image


def photo(width=48, height=32):
    image = Image.new("RGB", (width, height))
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            pixels[x, y] = (x * 255 // (width - 1), y * 255 // (height - 1), (x + y) * 4 % 256)
    ImageDraw.Draw(image).ellipse([14, 6, 34, 26], fill=(250, 245, 235), outline=(20, 20, 20))
    return image


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent
    picture().save(folder / "picture.png")
    photo().save(folder / "photo.png")


if __name__ == "__main__":
    main()
