#!/usr/bin/python3
"""clp.exe under Wine beside the Linux tool, in one run, on one 4096 x 4096 photo-like
picture:

    bench_clp_platforms.py LINUX_CLP WINDOWS_CLP [REPEATS]

1. 'clp save --depth 8' of the picture as a PNG: the wall time of each tool, and the
   quality of its palette (PSNR of the saved picture against the source, as Pillow reads
   both): libimagequant on Linux, WIC's palette builder on Windows;
2. 'clp load' of the picture as a 24-bit clipboard file to a PNG.

Each figure is the median wall time of REPEATS runs (default 3) of the whole process,
start-up included; clp.exe runs through cmake/wine-run.sh, whose start under a running
wineserver is part of its figure (about 0.2 s on an idle machine)."""
import io
import math
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

from PIL import Image, ImageChops, ImageFilter

sys.path.insert(0, str(Path(__file__).resolve().parent))
from timing import median_seconds  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "clp"))
from clipboard_layouts import payloads  # noqa: E402

WINE_RUN = Path(__file__).resolve().parents[2] / "cmake" / "wine-run.sh"
SIZE = 4096


def photo_like(path):
    """Smooth gradients of all three channels with fine noise over them, as a photo has."""
    red = Image.linear_gradient("L").resize((SIZE, SIZE))
    green = Image.radial_gradient("L").resize((SIZE, SIZE))
    blue = Image.effect_mandelbrot((SIZE, SIZE), (-2.0, -1.2, 0.8, 1.2), 60)
    noise = Image.effect_noise((SIZE, SIZE), 24).filter(ImageFilter.GaussianBlur(1))
    channels = [ImageChops.add(c, noise, 1.0, -128) for c in (red, green, blue)]
    Image.merge("RGB", channels).save(path)


def saved_picture(clp_file):
    """The first entry's packed DIB of a clipboard file, as Pillow reads it."""
    payload = payloads(Path(clp_file).read_bytes())[0][1]
    size, bits, used = struct.unpack_from("<I", payload)[0], struct.unpack_from("<H", payload, 14)[0], \
        struct.unpack_from("<I", payload, 32)[0]
    colours = used or (1 << bits if bits <= 8 else 0)
    header = b"BM" + struct.pack("<IHHI", 14 + len(payload), 0, 0, 14 + size + 4 * colours)
    return Image.open(io.BytesIO(header + payload)).convert("RGB")


def psnr(image, source):
    histogram = ImageChops.difference(image, source).histogram()
    squared = sum(count * (value % 256) ** 2 for value, count in enumerate(histogram))
    mse = squared / (3 * SIZE * SIZE)
    return float("inf") if mse == 0 else 10 * math.log10(255 * 255 / mse)


def main():
    linux, windows = sys.argv[1], sys.argv[2]
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    tools = {"Linux clp": [linux], "clp.exe under Wine": [str(WINE_RUN), windows]}
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        source = folder / "photo.png"
        photo_like(source)
        with Image.open(source) as image:
            reference = image.convert("RGB")
        picture = folder / "photo-24.clp"
        subprocess.run([linux, "save", str(source), str(picture), "--depth", "24"], check=True)
        for name, tool in tools.items():
            out = folder / f"{len(name)}.clp"
            seconds = median_seconds([*tool, "save", "--force", str(source), str(out), "--depth", "8"], repeats)
            quality = psnr(saved_picture(out), reference)
            print(f"{name}: save --depth 8 {seconds:.2f} s, PSNR {quality:.2f} dB")
        for name, tool in tools.items():
            seconds = median_seconds([*tool, "load", "--force", str(picture), str(folder / "out.png")], repeats)
            print(f"{name}: load to PNG {seconds:.2f} s, {(folder / 'out.png').stat().st_size / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
