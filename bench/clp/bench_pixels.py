#!/usr/bin/python3
"""Side-by-side timings of the clp tool's pixel work against its peers, in one run:

    bench_pixels.py CLP [REPEATS]

1. PNG writing: 'clp load IN.clp OUT.png' of a 4096 x 4096 24-bit entry against
   ImageMagick's 'convert IN.bmp OUT.png' of the same picture (the goal: no slower, at a
   file no larger than 1.1 times ImageMagick's), on a noisy photo, a smooth photo and a
   screenshot. Every PNG is checked against the picture by Pillow.
2. Palettes: 'clp save --depth 8 IN.png OUT.clp' of the two photos against ImageMagick's
   'convert IN.png -colors 256 OUT.png' and pngquant's default 'pngquant IN.png' (the goal:
   no slower than ImageMagick, at a PSNR against the picture no lower than pngquant's).
   'clp save --depth 8 --dither' is shown beside them.

Each time is the median wall time of REPEATS runs (default 3) of the whole process,
start-up, reading and writing included. The pictures are made by ImageMagick (plasma
fractals, seeded) and Pillow (text and flat areas)."""
import math
import subprocess
import sys
import tempfile
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFont, ImageStat

sys.path.insert(0, str(Path(__file__).resolve().parent))
from timing import median_seconds  # noqa: E402

CONVERT = "/usr/bin/convert"
SIZE = 4096
Image.MAX_IMAGE_PIXELS = None


def make_photo(path, blur, noise):
    subprocess.run([CONVERT, "-seed", "7", "-size", f"{SIZE}x{SIZE}", "plasma:fractal", *blur,
                    "-attenuate", str(noise), "+noise", "Gaussian", "-depth", "8", "-type", "TrueColor",
                    f"BMP3:{path}"], check=True)


def make_screenshot(path):
    """Three columns of text on white, a title bar and a row of icons: flat areas and glyphs."""
    image = Image.new("RGB", (SIZE, SIZE), (223, 228, 234))
    draw = ImageDraw.Draw(image)
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 13)
    for column in range(3):
        left = 20 + column * 1360
        draw.rectangle([left, 50, left + 1320, SIZE - 16], fill=(255, 255, 255), outline=(160, 160, 170))
        for line in range(250):
            text = f"{line:4d}  def function_{line * 7 % 97}(argument, other={line * 13 % 31}):  # column {column}"
            draw.text((left + 10, 60 + 16 * line), text, fill=(32, 32, 32) if line % 5 else (52, 101, 164), font=font)
    draw.rectangle([0, 0, SIZE - 1, 40], fill=(52, 101, 164))
    for x in range(0, SIZE, 64):
        draw.ellipse([x, 8, x + 24, 32], fill=(200 - x % 200, 120, 60 + x % 150))
    image.save(path)


def psnr(reference, path):
    with Image.open(reference) as a, Image.open(path) as b:
        difference = ImageChops.difference(a.convert("RGB"), b.convert("RGB"))
        mse = sum(ImageStat.Stat(difference).sum2) / (3 * a.width * a.height)
    return 10 * math.log10(255 * 255 / mse) if mse else math.inf


def same_pixels(a, b):
    with Image.open(a) as first, Image.open(b) as second:
        return first.convert("RGB").tobytes() == second.convert("RGB").tobytes()


def png_writing(clp, folder, pictures, repeats):
    print("| picture | clp load → PNG | size | ImageMagick convert | size | clp / ImageMagick time, size |")
    print("|---|---|---|---|---|---|")
    for name, bmp in pictures:
        entry = folder / "entry.clp"
        subprocess.run([clp, "save", "-f", "--depth", "24", bmp, entry], check=True)
        ours, theirs = folder / "clp.png", folder / "im.png"
        ours_time = median_seconds([clp, "load", "-f", entry, ours], repeats)
        theirs_time = median_seconds([CONVERT, bmp, theirs], repeats)
        if not same_pixels(ours, bmp):
            sys.exit(f"{name}: clp's PNG is not the picture")
        ours_size, theirs_size = ours.stat().st_size, theirs.stat().st_size
        print(f"| {name} | {ours_time:.2f} s | {ours_size / 1e6:.2f} MB | {theirs_time:.2f} s | {theirs_size / 1e6:.2f} MB "
              f"| {ours_time / theirs_time:.2f} ×, {ours_size / theirs_size:.3f} × |")


def palettes(clp, folder, pictures, repeats):
    print("| picture | clp save --depth 8 | PSNR | --dither | PSNR | ImageMagick -colors 256 | PSNR "
          "| pngquant (default) | PSNR |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, bmp in pictures:
        source = folder / "source.png"
        subprocess.run([CONVERT, bmp, source], check=True)
        cells = []
        for options in ([], ["--dither"]):
            saved, back = folder / "quantized.clp", folder / "quantized.png"
            seconds = median_seconds([clp, "save", "-f", "--depth", "8", *options, source, saved], repeats)
            subprocess.run([clp, "load", "-f", saved, back], check=True)
            cells.append(f"{seconds:.2f} s | {psnr(source, back):.2f} dB")
        magick = folder / "im.png"
        seconds = median_seconds([CONVERT, source, "-colors", "256", magick], repeats)
        cells.append(f"{seconds:.2f} s | {psnr(source, magick):.2f} dB")
        quantized = folder / "pngquant.png"
        seconds = median_seconds(["pngquant", "--force", "--output", quantized, source], repeats)
        cells.append(f"{seconds:.2f} s | {psnr(source, quantized):.2f} dB")
        print(f"| {name} | " + " | ".join(cells) + " |")


def main():
    clp = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        noisy, smooth, screen = folder / "noisy.bmp", folder / "smooth.bmp", folder / "screen.bmp"
        make_photo(noisy, [], 0.4)
        make_photo(smooth, ["-blur", "0x2"], 0.1)
        make_screenshot(screen)
        photos = [("noisy photo", noisy), ("smooth photo", smooth)]
        png_writing(clp, folder, photos + [("screenshot", screen)], repeats)
        print()
        palettes(clp, folder, photos, repeats)


if __name__ == "__main__":
    main()
