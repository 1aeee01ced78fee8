#!/usr/bin/python3
"""The tool on two platforms: every bundled sample loaded by clp.exe (CLP_TOOL, run by
CLP_TOOL_RUNNER) and by the Linux tool (CLP_PEER_TOOL) comes out as the same picture,
judged by Pillow. Text entries are drawn with each platform's own font, so for them only
the size and the ink inside it are compared: black on white, in the same lines of text.
A sample with no first image has every picture load --all writes compared, a metafile's
drawing by its size only. info and list say the same, but for the words of
DOCUMENTED_DIFFERENCES."""
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

from PIL import Image

from test_clp import CF_TEXT, SAMPLES, clipboard_entries, png_depth, rgb_pixels, run_clp
from test_clp_archives import has_first_image

# Where the platforms' words differ, by design: clp.exe draws no SVG of a metafile.
DOCUMENTED_DIFFERENCES = [("; no svg: clp.exe plays metafiles with GDI, which draws none)", ", svg)")]


def as_on_linux(result):
    """clp.exe's status, output and errors with the documented differences made Linux's."""
    status, out, err = result
    for windows, linux in DOCUMENTED_DIFFERENCES:
        out = out.replace(windows, linux)
    return status, out, err

PEER_TOOL = os.environ.get("CLP_PEER_TOOL", "")
LINE_HEIGHT = 18  # the kernel's reference line height, which both platforms draw text in


def first_entry_is_text(sample):
    """True when the picture 'clp load' writes is the file's text drawn (0xC350 files only)."""
    if sample.read_bytes()[:2] != b"\x50\xc3":
        return False
    return next(f for f, _ in clipboard_entries(sample) if f in (CF_TEXT, 8)) == CF_TEXT


def inked_lines(image):
    """Which bands of LINE_HEIGHT rows hold a black pixel."""
    width, height = image.size
    pixels = rgb_pixels(image)
    return [any(p == (0, 0, 0) for p in pixels[width * top:width * min(top + LINE_HEIGHT, height)])
            for top in range(0, height, LINE_HEIGHT)]


class SamplesTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(PEER_TOOL and Path(PEER_TOOL).is_file(),
                        f"the Linux tool to compare with is not built: '{PEER_TOOL}' (build the linux-i386 preset)")
        self._folder = tempfile.TemporaryDirectory()
        self.dir = Path(self._folder.name)

    def tearDown(self):
        self._folder.cleanup()

    def peer(self, *args):
        done = subprocess.run([PEER_TOOL, *map(str, args)], capture_output=True, text=True, timeout=120,
                              env={k: v for k, v in os.environ.items() if k != "CLP_FILTER"})
        return done.returncode, done.stdout, done.stderr

    def test_every_sample_loads_to_the_same_picture(self):
        for sample in sorted(p for p in SAMPLES.glob("*.clp") if has_first_image(p)):
            with self.subTest(sample=sample.name):
                here, there = self.dir / f"{sample.stem}-windows.png", self.dir / f"{sample.stem}-linux.png"
                windows, linux = run_clp("load", sample, here), self.peer("load", sample, there)
                self.assertEqual(windows, linux)
                self.assertEqual(windows[0], 0, windows[2])
                self.assertEqual(png_depth(here), png_depth(there))
                with Image.open(here) as ours, Image.open(there) as theirs:
                    self.assertEqual(ours.size, theirs.size)
                    if first_entry_is_text(sample):
                        self.assertEqual(set(rgb_pixels(ours)), {(0, 0, 0), (255, 255, 255)})
                        self.assertEqual(inked_lines(ours), inked_lines(theirs))
                    else:
                        self.assertEqual(rgb_pixels(ours), rgb_pixels(theirs))

    def test_samples_without_a_first_image_load_every_picture_alike(self):
        for sample in sorted(p for p in SAMPLES.glob("*.clp") if not has_first_image(p)):
            with self.subTest(sample=sample.name):
                for side in ("windows", "linux"):
                    (self.dir / side).mkdir(exist_ok=True)
                windows = run_clp("load", "--all", "-o", self.dir / "windows" / sample.stem, sample)
                linux = self.peer("load", "--all", "-o", self.dir / "linux" / sample.stem, sample)
                self.assertEqual((windows[0], linux[0]), (0, 0), windows[2] + linux[2])
                written = sorted(p.name for p in (self.dir / "windows" / sample.stem).iterdir())
                self.assertEqual(written, sorted(p.name for p in (self.dir / "linux" / sample.stem).iterdir()))
                for name in written:
                    with Image.open(self.dir / "windows" / sample.stem / name) as ours, \
                            Image.open(self.dir / "linux" / sample.stem / name) as theirs:
                        self.assertEqual(ours.size, theirs.size, name)
                        # GDI and librsvg draw a metafile each its own way; the bitmaps are the same.
                        if "METAFILE" not in name:
                            self.assertEqual(rgb_pixels(ours), rgb_pixels(theirs), name)

    def test_every_sample_is_described_and_listed_alike(self):
        samples = sorted(SAMPLES.glob("*.clp"))
        described = sorted(p for p in samples if has_first_image(p))
        for verb, files in ((["info"], described), (["info", "--json"], described), (["list"], samples),
                            (["list", "--json"], samples)):
            with self.subTest(verb=" ".join(verb)):
                self.assertEqual(as_on_linux(run_clp(*verb, *files)), self.peer(*verb, *files))


if __name__ == "__main__":
    unittest.main()
