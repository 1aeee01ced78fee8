#!/usr/bin/python3
"""clp thumbnail, the preview a file manager shows: which entry it takes, the size it
comes out at, and its pixels, judged by Pillow's reading of the payload shrunk by
ImageMagick's -scale (the average of the area each pixel covers, partly covered pixels by
their share); damaged and hostile files and wrong command lines.

Run by ctest with the environment test_clp.py describes; one TestCase per ctest test."""
import io
import os
import struct
import subprocess
import unittest

from PIL import Image

from clipboard_layouts import CF_DIB, CF_LOCALE, CF_TEXT, CF_UNICODETEXT, NT, NT2, Entry, clipboard_file
from test_clp import (SAMPLES, ToolTest, dib_image, grey_palette, make_dib, png_depth, rgb_pixels,
                      run_clp, tool_command)

# ImageMagick computes in 16 bits and rounds to 8 once more.
SCALE_TOLERANCE = 1


def pattern(width, height, bits):
    """Rows of a picture whose every area averages to something else: indices or RGB."""
    if bits == 24:
        return [[((x * 37 + y * 11) % 256, (x * x + y * 5) % 256, (x * y * 3 + 17) % 256) for x in range(width)]
                for y in range(height)]
    return [[(x * 7 + y * 13 + x * y) % (1 << bits) for x in range(width)] for y in range(height)]


def picture_payload(width, height, bits):
    palette = grey_palette(1 << bits, 255 // ((1 << bits) - 1) if bits < 8 else 1) if bits <= 8 else []
    return make_dib(width, height, bits, pattern(width, height, bits), palette)


def resized(payload, width, height):
    """The packed DIB with another width and height in its header, its rows as they were."""
    return payload[:4] + struct.pack("<ii", width, height) + payload[12:]


def area_shrunk(image, size):
    """ImageMagick's -scale of the picture to exactly `size`. (Pillow's box filter takes
    whole pixels at a window's edges, so it averages areas only at whole ratios.)"""
    done = subprocess.run(["convert", "png:-", "-scale", f"{size[0]}x{size[1]}!", "-depth", "8", "png:-"],
                          input=png_bytes(image.convert("RGB")), capture_output=True, check=True, timeout=60)
    with Image.open(io.BytesIO(done.stdout)) as shrunk:
        return shrunk.convert("RGB")


def png_bytes(image):
    out = io.BytesIO()
    image.save(out, "PNG")
    return out.getvalue()


class ThumbnailTestCase(ToolTest):
    def thumbnail(self, entries_or_bytes, *args, file_id=None):
        clip = self.dir / "in.clp"
        data = entries_or_bytes
        if not isinstance(data, bytes):
            data = clipboard_file(data, **({"file_id": file_id} if file_id else {}))
        clip.write_bytes(data)
        out = self.dir / "out.png"
        status, stdout, err = run_clp("thumbnail", *args, clip, out)
        return status, err, out

    def assertThumbnailOf(self, out, expected):
        """The PNG is `expected` shrunk, within the box filters' rounding."""
        with Image.open(out) as png:
            self.assertEqual(png.size, expected.size)
            self.assertAlmostSamePixels(rgb_pixels(png), rgb_pixels(expected), SCALE_TOLERANCE)


class PicturesTest(ThumbnailTestCase):
    # width, height, bits, -s, the thumbnail's size
    CASES = [
        ("wide, 24 bits", 300, 200, 24, 64, (64, 43)),
        ("tall, 8 bits", 37, 250, 8, 50, (7, 50)),
        ("one pixel less than the source", 129, 3, 1, 128, (128, 3)),
        ("a line across, at least a pixel high", 1000, 2, 24, 10, (10, 1)),
        ("a line down, at least a pixel wide", 1, 999, 4, 7, (1, 7)),
        ("the default size", 500, 260, 8, None, (128, 67)),
        ("a prime ratio", 97, 89, 24, 13, (13, 12)),
    ]

    def test_a_larger_picture_is_shrunk_to_fit_as_imagemagicks_scale_shrinks_it(self):
        for name, width, height, bits, size, fitted in self.CASES:
            with self.subTest(name):
                payload = picture_payload(width, height, bits)
                args = ["-f"] + (["-s", str(size)] if size else [])
                status, err, out = self.thumbnail([Entry(CF_DIB, payload)], *args)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(png_depth(out), (8, 2))  # 24-bit colour, whatever the source
                self.assertThumbnailOf(out, area_shrunk(dib_image(payload), fitted))

    def test_a_picture_that_fits_is_never_enlarged_and_comes_out_as_load_writes_it(self):
        for name, width, height, bits, size in [("smaller", 48, 32, 4, 256), ("the size itself", 64, 20, 8, 64),
                                                ("24 bits, one pixel", 1, 1, 24, 1)]:
            with self.subTest(name):
                payload = picture_payload(width, height, bits)
                status, err, out = self.thumbnail([Entry(CF_DIB, payload)], "-f", "--size", str(size))
                self.assertEqual((status, err), (0, ""))
                loaded = self.dir / "loaded.png"
                self.assertEqual(run_clp("load", "-f", self.dir / "in.clp", loaded)[0], 0)
                self.assertEqual(png_depth(out), png_depth(loaded))
                with Image.open(out) as png:
                    self.assertSamePixels(png, dib_image(payload))

    def test_standard_input_and_output(self):
        payload = picture_payload(40, 10, 24)
        done = subprocess.run(tool_command("thumbnail", "-s", "20", "-", "-"), capture_output=True, timeout=120,
                              input=clipboard_file([Entry(CF_DIB, payload)]))
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        with Image.open(io.BytesIO(done.stdout)) as png:
            self.assertAlmostSamePixels(rgb_pixels(png), rgb_pixels(area_shrunk(dib_image(payload), (20, 5))),
                                        SCALE_TOLERANCE)


class ChoiceTest(ThumbnailTestCase):
    def test_the_first_readable_picture_is_taken_before_any_text(self):
        first, second = picture_payload(30, 20, 24), picture_payload(20, 30, 8)
        # entries, the payload shown, the file's kind
        cases = [
            ("text before the picture", [Entry(CF_TEXT, b"words\0"), Entry(CF_DIB, first)], first, None),
            ("two pictures", [Entry(CF_DIB, first), Entry(CF_DIB, second)], first, None),
            ("a picture past the end of the file passed over",
             [Entry(CF_DIB, first, length=10 ** 6), Entry(CF_DIB, second)], second, None),
            ("a directory counting more entries than it holds", [Entry(CF_DIB, first)], first, "count"),
            ("Windows NT", [Entry(CF_UNICODETEXT, "x".encode("utf-16-le")), Entry(CF_DIB, first)], first, NT),
            ("Windows XP", [Entry(CF_DIB, second)], second, NT2),
        ]
        for name, entries, shown, kind in cases:
            with self.subTest(name):
                if kind == "count":
                    data = clipboard_file(entries, count=40)
                else:
                    data = clipboard_file(entries, **({"file_id": kind} if kind else {}))
                status, err, out = self.thumbnail(data, "-f", "-q", "-s", "16")
                self.assertEqual(status, 0, err)
                fitted = (16, round(16 * 20 / 30)) if shown is first else (round(16 * 20 / 30), 16)
                self.assertThumbnailOf(out, area_shrunk(dib_image(shown), fitted))

    def test_text_alone_is_drawn_as_load_draws_it_and_shrunk(self):
        loaded = self.dir / "loaded.png"
        self.assertEqual(run_clp("load", SAMPLES / "text.clp", loaded)[0], 0)
        with Image.open(loaded) as drawn:
            drawn.load()
        for size in (32, 100, 1000):
            with self.subTest(size=size):
                status, err, out = self.thumbnail((SAMPLES / "text.clp").read_bytes(), "-f", "-s", str(size))
                self.assertEqual((status, err), (0, ""))
                longer = max(drawn.size)
                fitted = drawn.size if longer <= size else tuple(max(1, round(side * size / longer))
                                                                 for side in drawn.size)
                self.assertThumbnailOf(out, area_shrunk(drawn, fitted))


class DamageTest(ThumbnailTestCase):
    # what the file holds, what stderr says; each is exit 1 and leaves no output
    CASES = [
        ("an empty file", b"", "not a clipboard file (its 0 bytes hold no 4-byte header)"),
        ("a PNG", b"\x89PNG\r\n\x1a\n" + bytes(40), "not a clipboard file (it does not begin with 0xC350"),
        ("a header cut short", b"\x50\xc3\x01", "not a clipboard file (its 3 bytes hold no 4-byte header)"),
        ("nothing to draw", clipboard_file([Entry(CF_LOCALE, b"\x09\x04\0\0")]),
         "holds no picture or text entry that clp draws"),
        ("NT text alone", clipboard_file([Entry(CF_TEXT, b"text\0")], file_id=NT),
         "holds no picture or text entry that clp draws"),
        ("a picture whose payload runs past the end and nothing else",
         clipboard_file([Entry(CF_DIB, picture_payload(4, 4, 24), length=10 ** 6)]),
         "holds no picture or text entry that clp draws"),
        ("a header claiming 40000 x 40000 in a few bytes",
         clipboard_file([Entry(CF_DIB, resized(picture_payload(2, 2, 24), 40000, 40000))]),
         "(entry 0): cannot load it: damaged entry: its 56 bytes end before its 40000 rows do"),
        ("a bitmap header cut short", clipboard_file([Entry(CF_DIB, picture_payload(4, 4, 24)[:20])]),
         "(entry 0): cannot load it: damaged entry: its 20 bytes end inside its 40-byte bitmap header"),
        ("a picture of no pixels", clipboard_file([Entry(CF_DIB, make_dib(0, 3, 24, [[]] * 3, []))]),
         "the entry is 0 x 3: there are no pixels to load"),
        ("a damaged picture before a sound one",
         clipboard_file([Entry(CF_DIB, picture_payload(4, 4, 24)[:30]), Entry(CF_DIB, picture_payload(4, 4, 24))]),
         "(entry 0): cannot load it: damaged entry"),
    ]

    def test_damaged_and_hostile_files_fail_and_write_nothing(self):
        for name, data, said in self.CASES:
            with self.subTest(name):
                status, err, _ = self.thumbnail(data, "-s", "16")
                self.assertEqual(status, 1, err)
                self.assertIn(said, err)
                self.assertTrue(err.startswith("clp: "), err)
                self.assertOnlyFiles("in.clp")


class UsageTest(ThumbnailTestCase):
    # arguments ("{IN}": a sound clipboard file, "{OUT}": an existing file), exit status, stderr
    CASES = [
        (["thumbnail"], 2, "clp: thumbnail needs FILE.clp and OUT.png"),
        (["thumbnail", "{IN}"], 2, "clp: thumbnail needs FILE.clp and OUT.png"),
        (["thumbnail", "-s", "0", "{IN}", "t.png"], 2, "--size needs a number of pixels from 1 to 16384, not '0'"),
        (["thumbnail", "-s", "16385", "{IN}", "t.png"], 2, "not '16385'"),
        (["thumbnail", "--size=-3", "{IN}", "t.png"], 2, "not '-3'"),
        (["thumbnail", "-s", "big", "{IN}", "t.png"], 2, "not 'big'"),
        (["thumbnail", "-s", "99999999999", "{IN}", "t.png"], 2, "not '99999999999'"),
        (["thumbnail", "{IN}", "t.png", "-s"], 2, "clp: option '-s' needs a value"),
        (["thumbnail", "{IN}", "t.png", "--size"], 2, "clp: option '--size' needs a value"),
        (["thumbnail", "{IN}", "t.bmp"], 2, "the output 't.bmp' is named as a BMP picture, but would hold a PNG"),
        (["thumbnail", "--entry", "1", "{IN}", "t.png"], 2, "unknown option '--entry'"),
        (["thumbnail", "missing.clp", "t.png"], 1, "clp: missing.clp: "),
        (["thumbnail", "{IN}", "{OUT}"], 1, "clp: old.png: "),
        (["thumbnail", "{IN}", "{LINK}"], 1, "clp: same.png: "),
        (["thumbnail", "-f", "{IN}", "{LINK}"], 1, "clp: same.png: "),
        (["thumbnail", "{IN}", "nowhere/t.png"], 1, "nowhere/t.png"),
    ]

    def test_each_error_is_named_with_its_exit_status(self):
        source = clipboard_file([Entry(CF_DIB, picture_payload(4, 4, 24))])
        (self.dir / "in.clp").write_bytes(source)
        (self.dir / "old.png").write_bytes(b"old")
        os.link(self.dir / "in.clp", self.dir / "same.png")  # the input under an output's name
        for args, expected_status, said in self.CASES:
            args = [a.replace("{IN}", "in.clp").replace("{OUT}", "old.png").replace("{LINK}", "same.png") for a in args]
            with self.subTest(args=" ".join(args)):
                status, out, err = run_clp(*args, cwd=self.dir)
                self.assertEqual(status, expected_status, err)
                self.assertIn(said, err)
                self.assertEqual(out, "")
                self.assertOnlyFiles("in.clp", "old.png", "same.png")
                self.assertEqual((self.dir / "in.clp").read_bytes(), source)
                self.assertEqual((self.dir / "old.png").read_bytes(), b"old")

    def test_force_replaces_an_existing_output(self):
        (self.dir / "in.clp").write_bytes(clipboard_file([Entry(CF_DIB, picture_payload(8, 8, 24))]))
        (self.dir / "t.png").write_bytes(b"old")
        self.assertEqual(run_clp("thumbnail", "--force", "-s", "4", "in.clp", "t.png", cwd=self.dir)[:3:2], (0, ""))
        with Image.open(self.dir / "t.png") as png:
            self.assertEqual(png.size, (4, 4))


if __name__ == "__main__":
    unittest.main()
