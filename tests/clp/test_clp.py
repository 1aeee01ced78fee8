#!/usr/bin/python3
"""End-to-end tests of the clp tool: the built program is run as a user runs it, and what
it writes is judged by Pillow, which reads the bitmap payloads of the clipboard files on
its own (a BMP file header in front of the packed DIB).

Run by ctest with CLP_TOOL (the built clp, or clp.exe), CLP_TOOL_RUNNER (what runs it,
such as cmake/wine-run.sh for clp.exe, or nothing), CLP_FIXED_FILTER (the test's own
filter library) and CLP_SAMPLES (the samples folder) in the environment; one TestCase per
ctest test, named on the command line. Where Windows gives other words or names, a case
holds both, chosen by WINDOWS."""
import io
import json
import os
import pty
import re
import select
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

from PIL import Image

from clipboard_layouts import NT, Entry, clipboard_file, payloads

TOOL = os.environ.get("CLP_TOOL", "clp")
TOOL_RUNNER = os.environ.get("CLP_TOOL_RUNNER", "")
WINDOWS = TOOL.lower().endswith(".exe")
FIXED_FILTER = os.environ.get("CLP_FIXED_FILTER", "")
SAMPLES = Path(os.environ.get("CLP_SAMPLES", Path(__file__).resolve().parents[2] / "samples"))
# BMP files of other writers, each with the pixels an independent reader sees (manifest.json).
OTHER_WRITERS = Path(__file__).resolve().parents[1] / "fixtures" / "bmp"

CF_TEXT, CF_DIB = 1, 8
COMPRESSION_NAMES = {0: "None", 1: "RLE8", 2: "RLE4", 3: "BITFIELDS", 6: "ALPHABITFIELDS"}


# --- running the tool -------------------------------------------------------------------

def tool_command(*args):
    """The command line that runs the tool with these arguments."""
    return ([TOOL_RUNNER] if TOOL_RUNNER else []) + [TOOL, *map(str, args)]


def on_platform(linux, windows):
    return windows if WINDOWS else linux


def stderr_on_terminal(command, cwd=None, env=None, timeout=120, stdout_too=False):
    """The exit status and what the command wrote to stderr (and stdout, when `stdout_too`),
    a pseudo-terminal; Wine's console codes that hide and show the cursor around each write
    are left out."""
    leader, follower = pty.openpty()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=follower if stdout_too else subprocess.DEVNULL,
                               stderr=follower)
    os.close(follower)
    seen = b""
    while select.select([leader], [], [], timeout)[0]:
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the terminal closes with the process
            break
        if not chunk:
            break
        seen += chunk
    os.close(leader)
    shown = seen.decode()
    if WINDOWS:
        shown = shown.replace("\x1b[?25l", "").replace("\x1b[?25h", "")
    return process.wait(timeout=timeout), shown


def run_clp(*args, env=None, cwd=None):
    """The tool's exit status, stdout and stderr. CLP_FILTER is left out unless given."""
    environment = {k: v for k, v in os.environ.items() if k != "CLP_FILTER"}
    environment.update(env or {})
    done = subprocess.run(tool_command(*args), capture_output=True, text=True,
                          env=environment, cwd=cwd, timeout=120)
    return done.returncode, done.stdout, done.stderr


# --- reading clipboard files independently ---------------------------------------------

def clipboard_entries(path):
    """(format id, payload) of every directory entry."""
    data = Path(path).read_bytes()
    assert data[:2] == b"\x50\xc3"
    return payloads(data)


def windows3_samples():
    """The samples the filter reads: those that begin with 0xC350 (not the NT ones) and hold
    a bitmap or text entry (not the one of a device bitmap and a metafile)."""
    return sorted(p for p in SAMPLES.glob("*.clp") if p.read_bytes()[:2] == b"\x50\xc3"
                  and any(format_id in (CF_TEXT, CF_DIB) for format_id, _ in clipboard_entries(p)))


def first_usable_index(path):
    return next(i for i, e in enumerate(clipboard_entries(path)) if e[0] in (CF_TEXT, CF_DIB))


def first_usable(path):
    return next(e for e in clipboard_entries(path) if e[0] in (CF_TEXT, CF_DIB))


def dib_header(payload):
    fields = struct.unpack_from("<IiiHHIIiiII", payload)
    return dict(zip(["size", "width", "height", "planes", "bits", "compression", "sizeImage",
                     "xppm", "yppm", "clrUsed", "clrImportant"], fields))


def dib_image(payload):
    """Pillow's reading of a packed DIB."""
    header = dib_header(payload)
    colours = header["clrUsed"] or (1 << header["bits"] if header["bits"] <= 8 else 0)
    file_header = b"BM" + struct.pack("<IHHI", 14 + len(payload), 0, 0, 14 + header["size"] + 4 * colours)
    image = Image.open(io.BytesIO(file_header + payload))
    image.load()
    return image


def rgb_pixels(image):
    return list(image.convert("RGB").getdata())


def png_depth(path):
    """Bit depth and colour type from the PNG's header chunk."""
    data = Path(path).read_bytes()
    return data[24], data[25]


def dib_palette(payload):
    """The colours of a packed DIB's colour table, as red, green, blue."""
    header = dib_header(payload)
    count = header["clrUsed"] or (1 << header["bits"] if header["bits"] <= 8 else 0)
    table = payload[header["size"]:header["size"] + 4 * count]
    return {(table[i + 2], table[i + 1], table[i]) for i in range(0, len(table), 4)}


def make_dib(width, height, bits, rows, palette):
    """A packed DIB, uncompressed: rows given top row first as lists of indices or RGB."""
    stride = (bits * width + 31) // 32 * 4
    stored = b""
    for row in reversed(rows):
        if bits == 24:
            data = b"".join(bytes((b, g, r)) for r, g, b in row)
        else:
            data = bytes(row)
        stored += data.ljust(stride, b"\0")
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(stored), 0, 0,
                         len(palette) if bits <= 8 else 0, 0)
    return header + table + stored


def channel(value, mask):
    """A bit-field channel scaled to 8 bits, rounded, by the published meaning of a mask."""
    if mask == 0:
        return 0
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    return round(((value & mask) >> shift) * 255 / top)


def over_white(r, g, b, a):
    return tuple((c * a + 255 * (255 - a) + 127) // 255 for c in (r, g, b))


def masked_colour(pixel, masks):
    """Red, green, blue of a bit-field pixel, alpha composited over white."""
    red, green, blue, alpha = (list(masks) + [0])[:4]
    a = channel(pixel, alpha) if alpha else 255
    return over_white(channel(pixel, red), channel(pixel, green), channel(pixel, blue), a)


def make_bitfield_dib(width, height, bits, rows, masks, header_size=40):
    """A bit-field packed DIB: rows of pixel values, top row first; the masks behind a
    40-byte header or inside a longer one (the alpha mask from 56 bytes on)."""
    stride = (bits * width + 31) // 32 * 4
    stored = b"".join(b"".join(v.to_bytes(bits // 8, "little") for v in row).ljust(stride, b"\0")
                      for row in reversed(rows))
    header = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, 3, len(stored), 0, 0, 0, 0)
    mask_bytes = b"".join(struct.pack("<I", m) for m in (list(masks) + [0])[:4])
    if header_size == 40:
        return header + mask_bytes[:12] + stored
    return (header + mask_bytes).ljust(header_size, b"\0") + stored


def dib_as_bmp(payload, masks_behind=0):
    """A packed DIB behind a BMP file header, as other readers take it."""
    header = dib_header(payload)
    colours = header["clrUsed"] or (1 << header["bits"] if header["bits"] <= 8 else 0)
    offset = 14 + header["size"] + masks_behind + 4 * colours
    return b"BM" + struct.pack("<IHHI", 14 + len(payload), 0, 0, offset) + payload


def other_writer_files():
    """(manifest entry, BMP bytes, the judge's pixels composited over white) of each file."""
    for entry in json.loads((OTHER_WRITERS / "manifest.json").read_text()):
        rgba = (OTHER_WRITERS / f"{entry['name']}.rgba").read_bytes()
        expected = [over_white(*rgba[i:i + 4]) for i in range(0, len(rgba), 4)]
        yield entry, (OTHER_WRITERS / f"{entry['name']}.bmp").read_bytes(), expected


def make_clipboard(entries):
    """A clipboard file of (format id, payload) entries."""
    return clipboard_file([Entry(format_id, payload) for format_id, payload in entries])


def grey_palette(n, step):
    return [(i * step % 256, 255 - i * step % 256, i * 7 % 256) for i in range(n)]


class ToolTest(unittest.TestCase):
    """A temporary folder per test, and a check that nothing but the expected files is
    left in it."""

    def setUp(self):
        self._folder = tempfile.TemporaryDirectory()
        self.dir = Path(self._folder.name)

    def tearDown(self):
        self._folder.cleanup()

    def assertOnlyFiles(self, *names):
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), sorted(names))

    def assertAlmostSamePixels(self, actual, expected, tolerance):
        self.assertEqual(len(actual), len(expected))
        worst = max((abs(a - b) for p, q in zip(actual, expected) for a, b in zip(p, q)), default=0)
        self.assertLessEqual(worst, tolerance)

    def assertSamePixelList(self, actual, expected):
        """Pixel lists equal; on failure, how many differ and the first few, where a full
        difference of long lists would take minutes."""
        self.assertEqual(len(actual), len(expected))
        wrong = [(i, a, b) for i, (a, b) in enumerate(zip(actual, expected)) if a != b]
        if wrong:
            self.fail(f"{len(wrong)} of {len(expected)} pixels differ; (index, got, expected): {wrong[:3]}")

    def assertSamePixels(self, actual, expected):
        self.assertEqual(actual.size, expected.size)
        self.assertEqual(rgb_pixels(actual), rgb_pixels(expected))


# --- clp info ---------------------------------------------------------------------------

def expected_description(path):
    """What fltInfo should report of a sample, read from the file's first usable entry.
    Text is measured with the kernel's reference metrics: 9 pixels a character, 18 a line."""
    format_id, payload = first_usable(path)
    if format_id == CF_DIB:
        h = dib_header(payload)
        stride = (h["bits"] * h["width"] + 31) // 32 * 4
        return h["width"], h["height"], h["bits"], COMPRESSION_NAMES[h["compression"]], stride * h["height"]
    lines = payload.split(b"\0")[0].replace(b"\r", b"").split(b"\n")
    width, height = 9 * max(len(line) for line in lines), 18 * len(lines)
    return width, height, 1, "None", (width + 31) // 32 * 4 * height


def expected_kind(path):
    return "text" if first_usable(path)[0] == CF_TEXT else "bitmap"


class InfoTest(ToolTest):
    def test_each_sample_is_described_by_its_first_usable_entry(self):
        for sample in windows3_samples():
            with self.subTest(sample=sample.name):
                status, out, err = run_clp("info", sample.name, cwd=SAMPLES)
                self.assertEqual((status, err), (0, ""))
                w, h, bits, compression, size = expected_description(sample)
                kind = expected_kind(sample)
                stored = len(first_usable(sample)[1])
                index, count = first_usable_index(sample), len(clipboard_entries(sample))
                self.assertEqual(out, f"{sample.name}: {w} x {h}, {bits} bpp, {compression}, {size} bytes "
                                      f"({stored} stored), {kind}, entry {index} of {count}\n")

    def test_json_gives_the_whole_description(self):
        samples = windows3_samples()
        status, out, _ = run_clp("info", "--json", *samples)
        self.assertEqual(status, 0)
        objects = [json.loads(line) for line in out.splitlines()]
        self.assertEqual([o["file"] for o in objects], [str(s) for s in samples])
        for sample, o in zip(samples, objects):
            with self.subTest(sample=sample.name):
                w, h, bits, compression, size = expected_description(sample)
                format_id, payload = first_usable(sample)
                code = dib_header(payload)["compression"] if format_id == CF_DIB else 0
                self.assertEqual(o, {"file": str(sample), "width": w, "height": h, "bitsPerPixel": bits,
                                     "imageSize": size, "compression": compression, "rowOrder": "bottom-up",
                                     "colourOrder": "BGR", "formatCode": 114, "kind": expected_kind(sample),
                                     "masks": None, "compressionCode": code, "rowOrderCode": 4,
                                     "colourOrderCode": 1, "storedSize": len(payload),
                                     "entryIndex": first_usable_index(sample),
                                     "entryCount": len(clipboard_entries(sample))})
                # Scripts that read the fields by position keep working.
                self.assertEqual(list(o)[:9], ["file", "width", "height", "bitsPerPixel", "imageSize",
                                               "compression", "rowOrder", "colourOrder", "formatCode"])

    def test_bit_field_entries_are_named_with_their_masks(self):
        cases = [
            ("rgb565", 16, 40, [0xF800, 0x07E0, 0x001F], "R 0xF800 G 0x07E0 B 0x001F"),
            ("rgb555_v4", 16, 108, [0x7C00, 0x03E0, 0x001F, 0], "R 0x7C00 G 0x03E0 B 0x001F"),
            ("argb_v5", 32, 124, [0xFF0000, 0xFF00, 0xFF, 0xFF000000],
             "R 0x00FF0000 G 0x0000FF00 B 0x000000FF A 0xFF000000"),
        ]
        for name, bits, size, masks, text in cases:
            with self.subTest(entry=name):
                clip = self.dir / f"{name}.clp"
                payload = make_bitfield_dib(2, 1, bits, [[0, 0]], masks, size)
                clip.write_bytes(make_clipboard([(CF_DIB, payload)]))
                status, out, err = run_clp("info", clip.name, cwd=self.dir)
                self.assertEqual((status, err), (0, ""))
                stride = (bits * 2 + 31) // 32 * 4
                self.assertEqual(out, f"{name}.clp: 2 x 1, {bits} bpp, BITFIELDS, {stride} bytes ({len(payload)} stored), "
                                      f"bitmap, entry 0 of 1, masks {text}\n")
                status, out, _ = run_clp("info", "--json", clip.name, cwd=self.dir)
                reported = json.loads(out)
                self.assertEqual((reported["kind"], reported["compression"], reported["masks"]),
                                 ("bitmap", "BITFIELDS", dict(zip(["red", "green", "blue", "alpha"], (masks + [0])[:4]))))

    def test_a_description_that_cannot_be_true_is_a_damaged_entry(self):
        def header(width, height, bits, compression=0):
            return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, 0, 0, 0, 0, 0)
        cases = [  # name, payload, what is said, whether load says it too
            # Its 128-colour table and rows are there: the tool's reader reads it whole.
            ("a depth of 7", header(2, 2, 7) + bytes(4 * 128 + 64),
             "damaged entry: it claims 7 bits per pixel, a depth no bitmap has (1, 4, 8, 16, 24 or 32)", True),
            ("a depth of 0", header(2, 2, 0) + bytes(64),
             "damaged entry: it claims 0 bits per pixel, a depth no bitmap has (1, 4, 8, 16, 24 or 32)", True),
            # Caught first by the tool's reader, which reads where the rows end.
            ("more rows than stored", header(60000, 60000, 24) + bytes(64),
             "cannot describe: entry 0: damaged entry: its 104 bytes end before its 60000 rows do (at 10800000040)",
             False),
        ]
        for name, payload, said, load_says in cases:
            with self.subTest(entry=name):
                clip = self.dir / "damaged.clp"
                clip.write_bytes(make_clipboard([(CF_DIB, payload)]))
                status, out, err = run_clp("info", clip.name, cwd=self.dir)
                self.assertEqual((status, out, err), (1, "", f"clp: damaged.clp: {said}\n"))
                status, out, _ = run_clp("info", "--json", clip.name, cwd=self.dir)
                self.assertEqual((status, json.loads(out)),
                                 (1, {"file": "damaged.clp", "error": "damaged", "code": None,
                                      "message": said.removeprefix("cannot describe: ")}))
                if load_says:
                    status, _, err = run_clp("load", clip.name, "out.png", cwd=self.dir)
                    self.assertEqual((status, err), (1, f"clp: damaged.clp: {said}\n"))
        # Run-length rows may decode to far more than they store.
        (self.dir / "rle.clp").write_bytes(make_clipboard([(CF_DIB, header(4000, 4000, 8, 1) + bytes(1024) + b"\0\1")]))
        status, out, err = run_clp("info", "rle.clp", cwd=self.dir)
        self.assertEqual((status, err), (0, ""), err)
        self.assertIn("4000 x 4000, 8 bpp, RLE8", out)

    def test_a_clipboard_file_without_a_picture_says_so(self):
        entries = [(16, b"\x09\x04\0\0"), (7, b"hi\0")]  # CF_LOCALE and CF_OEMTEXT: nothing clp draws
        (self.dir / "none.clp").write_bytes(make_clipboard(entries))
        (self.dir / "empty.clp").write_bytes(make_clipboard([]))
        cases = [  # args, what is said
            (["info", "none.clp"], "none.clp: holds no bitmap or text entry; 'clp list' shows what it holds"),
            (["info", "empty.clp"], "empty.clp: holds no bitmap or text entry; 'clp list' shows what it holds"),
            (["load", "none.clp", "out.png"],
             "none.clp: this 0xC350 (Windows 3.x) file holds no bitmap entry; its text is written by 'clp text'"),
            (["load", "--all", "none.clp", "-o", "all"],
             "none.clp: holds no entry that clp loads as a picture; 'clp list' shows what it holds"),
            (["text", "empty.clp"],
             "empty.clp: holds no text entry (CF_UNICODETEXT, CF_TEXT or CF_OEMTEXT); 'clp list' shows what it holds"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                status, _, err = run_clp(*args, cwd=self.dir)
                self.assertEqual((status, err), (1, f"clp: {said}\n"))
                self.assertNotIn("not a clipboard file", err)
        status, out, _ = run_clp("info", "--json", "none.clp", cwd=self.dir)
        self.assertEqual(json.loads(out)["message"], "holds no bitmap or text entry; 'clp list' shows what it holds")
        self.assertFalse((self.dir / "all").exists())

    def test_files_that_fail_do_not_stop_the_others(self):
        (self.dir / "notes.txt").write_text("not a clipboard file\n")
        status, out, err = run_clp("info", SAMPLES / "photo-24.clp", self.dir / "notes.txt",
                                   SAMPLES / "text.clp")
        self.assertEqual(status, 1)
        self.assertEqual([line.split(":")[0] for line in out.splitlines()],
                         [str(SAMPLES / "photo-24.clp"), str(SAMPLES / "text.clp")])
        self.assertIn("notes.txt: cannot describe: RC_NOT_THIS_FORMAT (-9)", err)


# --- clp load ---------------------------------------------------------------------------

class LoadTest(ToolTest):
    def test_bitmap_samples_come_out_as_pillow_reads_them(self):
        for name in ["picture-rle8", "picture-4", "photo-24", "several"]:
            with self.subTest(sample=name):
                _, payload = first_usable(SAMPLES / f"{name}.clp")
                expected = dib_image(payload)
                bits = dib_header(payload)["bits"]
                status, _, err = run_clp("load", SAMPLES / f"{name}.clp", self.dir / f"{name}.png")
                self.assertEqual((status, err), (0, ""))
                with Image.open(self.dir / f"{name}.png") as png:
                    self.assertSamePixels(png, expected)
                    # Paletted pictures keep their depth and palette.
                    self.assertEqual(png_depth(self.dir / f"{name}.png"), (bits, 3) if bits <= 8 else (8, 2))

    def test_bmp_output_matches_png_output(self):
        for name, bits in [("picture-rle8", 8), ("picture-4", 4), ("photo-24", 24), ("text", 1)]:
            with self.subTest(sample=name):
                self.assertEqual(run_clp("load", "--force", SAMPLES / f"{name}.clp", self.dir / "a.png")[0], 0)
                self.assertEqual(run_clp("load", "--force", SAMPLES / f"{name}.clp", self.dir / "a.BMP")[0], 0)
                self.assertEqual(dib_header((self.dir / "a.BMP").read_bytes()[14:])["bits"], bits)
                with Image.open(self.dir / "a.png") as png, Image.open(self.dir / "a.BMP") as bmp:
                    self.assertEqual(bmp.format, "BMP")
                    self.assertSamePixels(bmp, png)

    def test_names_in_any_script_work_for_every_verb(self):
        # On Windows the second name has no ANSI spelling: the kernel gets its short name.
        expected = dib_image(first_usable(SAMPLES / "photo-24.clp")[1])
        for name in ["Caf\u00e9", "\u03ba\u03b5\u03af\u03bc\u03b5\u03bd\u03bf \u65e5\u672c"]:
            with self.subTest(name=name):
                (self.dir / f"{name}.clp").write_bytes((SAMPLES / "photo-24.clp").read_bytes())
                status, out, err = run_clp("info", f"{name}.clp", cwd=self.dir)
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(out.startswith(f"{name}.clp: 48 x 32, 24 bpp, None"), out)
                steps = [["load", f"{name}.clp", f"{name} \u03ce.png"], ["save", f"{name} \u03ce.png", f"{name} \u03c3.clp"],
                         ["load", "--entry", "0", f"{name} \u03c3.clp", f"{name} \u03c9.bmp"]]
                for step in steps:
                    self.assertEqual(run_clp(*step, cwd=self.dir)[:3:2], (0, ""))
                with Image.open(self.dir / f"{name} \u03c9.bmp") as bmp:
                    self.assertSamePixels(bmp, expected)
                status, _, err = run_clp("info", f"{name} gone.clp", cwd=self.dir)
                self.assertEqual(status, 1)
                self.assertIn(f"clp: {name} gone.clp: cannot describe: RC_OPEN_FAILED (-10)", err)

    def test_text_entry_comes_out_as_black_text_on_white(self):
        status, _, _ = run_clp("load", SAMPLES / "text.clp", self.dir / "text.png")
        self.assertEqual(status, 0)
        self.assertEqual(png_depth(self.dir / "text.png"), (1, 3))
        with Image.open(self.dir / "text.png") as png:
            self.assertEqual(png.size, (225, 72))
            pixels = rgb_pixels(png)
        self.assertEqual(set(pixels), {(0, 0, 0), (255, 255, 255)})
        # Three lines of text, one 18-pixel band each from the top; the fourth is empty.
        black_in_band = [any(p == (0, 0, 0) for p in pixels[225 * 18 * band:225 * 18 * (band + 1)])
                         for band in range(4)]
        self.assertEqual(black_in_band, [True, True, True, False])

    def test_later_entries_do_not_touch_the_first_image(self):
        first = make_dib(5, 3, 8, [[0, 1, 2, 3, 4], [5, 6, 7, 8, 9], [10, 11, 12, 13, 14]], grey_palette(256, 3))
        later = {
            "same size": make_dib(5, 3, 8, [[200] * 5] * 3, grey_palette(256, 11)),
            "larger": make_dib(9, 7, 8, [[100] * 9] * 7, grey_palette(256, 5)),
            "smaller": make_dib(2, 1, 24, [[(1, 2, 3), (4, 5, 6)]], []),
            "text": b"later text\r\n",
        }
        for kind, payload in later.items():
            with self.subTest(later=kind):
                clip = self.dir / "two.clp"
                clip.write_bytes(make_clipboard([(CF_DIB, first), (CF_TEXT if kind == "text" else CF_DIB, payload)]))
                status, _, err = run_clp("load", "--force", clip, self.dir / "two.png")
                self.assertEqual((status, err), (0, ""))
                with Image.open(self.dir / "two.png") as png:
                    self.assertSamePixels(png, dib_image(first))

    # name, bits, header size, masks, whether Pillow reads the mask set
    BIT_FIELD_CASES = [
        ("rgb555", 16, 40, [0x7C00, 0x03E0, 0x001F], True),
        ("rgb565", 16, 40, [0xF800, 0x07E0, 0x001F], True),
        ("unusual_16", 16, 40, [0x000F, 0x0FF0, 0xF000], False),
        ("xrgb8888", 32, 40, [0xFF0000, 0xFF00, 0xFF], True),
        ("unusual_32", 32, 40, [0x000003FF, 0x000FFC00, 0x3FF00000], False),
        ("argb8888_v5", 32, 124, [0xFF0000, 0xFF00, 0xFF, 0xFF000000], True),
    ]

    def test_bit_field_entries_come_out_in_their_colours(self):
        for name, bits, size, masks, pillow_reads in self.BIT_FIELD_CASES:
            with self.subTest(entry=name):
                # Every channel from nothing to full, and values no two channels share.
                width, height = 16, 3
                rows = [[(x * 0x9E3779B1 + y * 0x7F4A7C15 + 0x1234567) % (1 << bits) for x in range(width)]
                        for y in range(height)]
                rows[0][:2] = [0, (1 << bits) - 1]
                payload = make_bitfield_dib(width, height, bits, rows, masks, size)
                clip = self.dir / f"{name}.clp"
                clip.write_bytes(make_clipboard([(CF_DIB, payload)]))
                status, _, err = run_clp("load", clip, self.dir / f"{name}.png")
                self.assertEqual(status, 0, err)
                if bits == 32:
                    self.assertIn(f"{name}.clp: note: the filter does not load this 32-bit entry", err)
                    self.assertIn("without the filter", err)
                else:
                    self.assertEqual(err, "")
                with Image.open(self.dir / f"{name}.png") as png:
                    loaded = rgb_pixels(png)
                self.assertEqual(loaded, [masked_colour(v, masks) for row in rows for v in row])
                if pillow_reads:
                    # Pillow scales 5 and 6 bits down where we round: at most 1 apart.
                    with Image.open(io.BytesIO(dib_as_bmp(payload, 12 if size == 40 else 0))) as image:
                        image.load()
                        theirs = [over_white(*p) for p in image.convert("RGBA").getdata()]
                    self.assertLessEqual(max(abs(a - b) for p, q in zip(loaded, theirs) for a, b in zip(p, q)), 1)

    def test_entries_of_other_writers_come_out_as_their_judge_reads_them(self):
        for entry, bmp, expected in other_writer_files():
            if not entry["packed"]:
                continue
            with self.subTest(entry=entry["name"]):
                clip = self.dir / "entry.clp"
                clip.write_bytes(make_clipboard([(CF_DIB, bmp[14:])]))
                status, _, err = run_clp("load", "--force", clip, self.dir / "entry.png")
                self.assertEqual(status, 0, err)
                by_tool = entry["bitCount"] == 32 or entry["compression"] == 6
                self.assertEqual("without the filter" in err, by_tool, err)
                with Image.open(self.dir / "entry.png") as png:
                    self.assertEqual(png.size, (entry["width"], entry["height"]))
                    self.assertAlmostSamePixels(rgb_pixels(png), expected, entry["tolerance"])

    def test_entries_the_filter_makes_no_bitmap_of_come_out_through_the_tool(self):
        """An embedded PNG or JPEG and 2-bit indexes: the tool's own reader, with a note."""
        image = photo()
        embedded = {}
        for picture_format in ["PNG", "JPEG"]:
            data = io.BytesIO()
            image.save(data, picture_format)
            embedded[picture_format] = data.getvalue()

        def embedding(picture_format, compression):
            data = embedded[picture_format]
            return struct.pack("<IiiHHIIiiII", 40, 48, 32, 1, 0, compression, len(data), 0, 0, 0, 0) + data

        def judged(picture_format):
            with Image.open(io.BytesIO(embedded[picture_format])) as picture:
                return rgb_pixels(picture)
        # payload, its kind as the note names it, the pixels, the largest difference of a channel
        cases = [
            (embedding("PNG", 5), "an embedded PNG", judged("PNG"), 0),
            (embedding("JPEG", 4), "an embedded JPEG", judged("JPEG"), on_platform(1, 50)),
            (two_bit_dib(), "a 2-bit bitmap", two_bit_pixels(), 0),
        ]
        for payload, kind, expected, tolerance in cases:
            with self.subTest(entry=kind):
                (self.dir / "in.clp").write_bytes(make_clipboard([(CF_DIB, payload)]))
                status, _, err = run_clp("load", "-f", "in.clp", "out.png", cwd=self.dir)
                self.assertEqual((status, err), (0, f"clp: in.clp: note: the filter does not load this entry, {kind}; "
                                                    "decoded by the tool's own BMP reader, without the filter\n"))
                with Image.open(self.dir / "out.png") as png:
                    self.assertAlmostSamePixels(rgb_pixels(png), expected, tolerance)
                status, out, _ = run_clp("info", "in.clp", cwd=self.dir)
                self.assertEqual(status, 0)
                self.assertIn(f", {kind}, which 'clp load' reads without the filter\n", out)

    def test_an_image_without_pixels_is_refused(self):
        clip = self.dir / "cr.clp"
        clip.write_bytes(make_clipboard([(CF_TEXT, b"\r\r\r")]))
        status, _, err = run_clp("load", clip, self.dir / "cr.png")
        self.assertEqual(status, 1)
        self.assertIn("cr.clp: the first image is 0 x 18: there are no pixels to load", err)
        self.assertOnlyFiles("cr.clp")

    def test_a_text_line_two_million_pixels_wide_comes_out_as_png(self):
        # Wider than libpng's default limit of 1,000,000 columns; PNG itself allows 2^31 - 1.
        words = b"wide " * 44445
        (self.dir / "wide.clp").write_bytes(make_clipboard([(CF_TEXT, words + b"\0")]))
        status, _, err = run_clp("load", self.dir / "wide.clp", self.dir / "wide.png")
        if WINDOWS:
            # Wine's WIC encoder keeps libpng's limit: refused by name, and nothing is left.
            self.assertEqual(status, 1)
            self.assertIn("wide.png: cannot be written: WIC encoding failed", err)
            self.assertOnlyFiles("wide.clp")
            return
        self.assertEqual((status, err), (0, ""))
        with Image.open(self.dir / "wide.png") as png:
            self.assertEqual((png.mode, png.size), ("P", (9 * len(words), 18)))
            self.assertEqual(png_depth(self.dir / "wide.png"), (1, 3))
            # Ink in the last word as in the first.
            self.assertEqual(png.crop((0, 0, 45, 18)).tobytes(), png.crop((png.width - 45, 0, png.width, 18)).tobytes())
            self.assertEqual(png.getextrema(), (0, 1))

    def test_text_without_a_usable_font_names_the_setting(self):
        # fontconfig with no fonts at all, so the stand-in has no default to fall back on.
        config = self.dir / "fonts.conf"
        config.write_text('<?xml version="1.0"?><fontconfig></fontconfig>\n')
        (self.dir / "text.clp").write_bytes(make_clipboard([(CF_TEXT, b"hello\0")]))
        (self.dir / "notes.txt").write_text("not a font\n")
        for setting, said in [(None, "CLP_GDI_FONT is not set"),
                              (str(self.dir / "nowhere.ttf"), f"CLP_GDI_FONT={self.dir}/nowhere.ttf is no font file"),
                              (str(self.dir / "notes.txt"), f"CLP_GDI_FONT={self.dir}/notes.txt is no font file")]:
            with self.subTest(setting=setting):
                env = {"FONTCONFIG_FILE": str(config), **({"CLP_GDI_FONT": setting} if setting else {})}
                status, _, err = run_clp("load", self.dir / "text.clp", self.dir / "text.png", env=env)
                if WINDOWS:
                    # The real GDI draws with a font of the system's, whatever these settings say.
                    self.assertEqual((status, err), (0, ""))
                    (self.dir / "text.png").unlink()
                    continue
                self.assertEqual(status, 1)
                self.assertIn("text.clp: no usable font to draw the text: " + said, err)
                self.assertIn("set CLP_GDI_FONT to the path of a TrueType or OpenType font file", err)
                self.assertOnlyFiles("fonts.conf", "text.clp", "notes.txt")


# --- clp save ---------------------------------------------------------------------------

def png_header(path):
    """Bit depth, colour type and interlace method from the PNG's header chunk."""
    data = Path(path).read_bytes()
    return data[24], data[25], data[28]


def png_over_white(path):
    """Pillow's reading of a PNG composited over white in its stored values. Pillow reads
    16-bit grey as it is stored, where the tool rounds to 8 bits (clp.exe, through WIC,
    takes the top byte); Pillow's other 16-bit kinds keep their top byte, which the inputs
    here make the same as rounding (every sample a multiple of 257)."""
    with Image.open(path) as image:
        if image.mode in ("I", "I;16", "I;16B"):
            key = image.info.get("transparency")
            to_8 = on_platform(lambda v: (v * 255 + 32767) // 65535, lambda v: v >> 8)
            return [over_white(*[to_8(v)] * 3, 0 if v == key else 255) for v in image.getdata()]
        return [over_white(*p) for p in image.convert("RGBA").getdata()]


def convert(*args):
    subprocess.run(["/usr/bin/convert", *map(str, args)], check=True, capture_output=True)


def top_down_bmp(image):
    """A 24-bit BMP of the picture with its top row first (a negative height)."""
    stride = (24 * image.width + 31) // 32 * 4
    rows = b"".join(b"".join(bytes((b, g, r)) for r, g, b in (image.getpixel((x, y)) for x in range(image.width)))
                    .ljust(stride, b"\0") for y in range(image.height))
    header = struct.pack("<IiiHHIIiiII", 40, image.width, -image.height, 1, 24, 0, len(rows), 0, 0, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54) + header + rows


def photo():
    with Image.open(SAMPLES / "photo.png") as image:
        return image.convert("RGB")


def photo_with_alpha():
    """The photo with alpha from 0 at the left to 255 at the right, half transparency included."""
    image = photo().convert("RGBA")
    image.putalpha(Image.linear_gradient("L").rotate(90).resize(image.size))
    return image


def frames():
    """Three frames of an animation, the first unlike the others."""
    pictures = [Image.new("RGB", (20, 10), colour) for colour in [(255, 0, 0), (0, 255, 0), (0, 0, 255)]]
    pictures[0].paste((9, 99, 199), (2, 2, 8, 8))
    return pictures


def with_imagemagick(*arguments):
    """A maker that writes the photo through ImageMagick's convert with these arguments."""
    def make(path):
        subprocess.run(["/usr/bin/convert", SAMPLES / "photo.png", *arguments, path], check=True)
    return make


def small_frame_gif(path):
    """A GIF whose one frame, 10 x 8, lies at (5, 4) on a 30 x 20 screen (ImageMagick's)."""
    subprocess.run(["/usr/bin/convert", "-size", "10x8", "gradient:yellow-blue", "-repage", "30x20+5+4", path],
                   check=True)


def transparent_gif(path):
    image = Image.new("P", (20, 10), 0)
    image.putpalette([255, 0, 0, 0, 0, 255] + [0] * 762)
    image.paste(1, (0, 0, 10, 10))
    image.save(path, transparency=1)


def packed_bmp(header, table, data):
    """A BMP file of a bitmap header, a colour table and the pixel data behind them."""
    offset = 14 + len(header) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + header + table + data


def embedding_bmp(picture_format, compression):
    """A maker of a BMP whose pixels are the photo as a whole PNG or JPEG (BI_PNG, BI_JPEG),
    the way printer drivers pass them; the embedded file is kept beside it for the judge."""
    def make(path):
        image = photo()
        embedded = io.BytesIO()
        image.save(embedded, picture_format)
        data = embedded.getvalue()
        path.with_suffix(".embedded").write_bytes(data)
        header = struct.pack("<IiiHHIIiiII", 40, image.width, image.height, 1, 0, compression, len(data), 0, 0, 0, 0)
        path.write_bytes(packed_bmp(header, b"", data))
    return make


TWO_BIT_PALETTE = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)]
TWO_BIT_ROWS = [[(x + 2 * y) % 4 for x in range(7)] for y in range(3)]  # top row first


def two_bit_dib(header_size=40):
    """A 7 x 3 DIB of 2 bits a pixel, which some writers make and neither Pillow nor
    ImageMagick reads: the expected pixels are the palette's colours of TWO_BIT_ROWS."""
    stride = (2 * 7 + 31) // 32 * 4
    data = b""
    for row in reversed(TWO_BIT_ROWS):
        packed = bytearray(stride)
        for x, index in enumerate(row):
            packed[x // 4] |= index << (6 - 2 * (x % 4))
        data += bytes(packed)
    header = struct.pack("<IiiHHIIiiII", header_size, 7, 3, 1, 2, 0, len(data), 0, 0, 4, 0)
    return header + b"".join(bytes((b, g, r, 0)) for r, g, b in TWO_BIT_PALETTE) + data


def two_bit_pixels():
    return [TWO_BIT_PALETTE[i] for row in TWO_BIT_ROWS for i in row]


class SaveTest(ToolTest):
    # depth, --rle, --dither, the largest mean error per channel against the source
    CASES = [
        (24, False, False, 0),
        (8, False, False, 6),
        (8, True, False, 6),
        (8, False, True, 6),
        (4, False, False, 20),
        (4, False, True, 20),
        (1, False, False, 128),
        (1, False, True, 128),
    ]

    def save_and_load(self, source, *options):
        """Saves, then loads back; (Pillow's reading of the saved DIB, the loaded PNG)."""
        status, _, err = run_clp("save", "--force", source, self.dir / "out.clp", *options)
        self.assertEqual((status, err), (0, ""))
        entries = clipboard_entries(self.dir / "out.clp")
        self.assertEqual([e[0] for e in entries], [CF_DIB])
        status, _, err = run_clp("load", "--force", self.dir / "out.clp", self.dir / "back.png")
        self.assertEqual((status, err), (0, ""))
        with Image.open(self.dir / "back.png") as back:
            back.load()
            return entries[0][1], back.copy()

    def test_every_depth_round_trips_within_its_palette(self):
        with Image.open(SAMPLES / "photo.png") as source_image:
            source = rgb_pixels(source_image)
        for depth, rle, dither, largest_error in self.CASES:
            options = ["--depth", depth] + (["--rle"] if rle else []) + (["--dither"] if dither else [])
            with self.subTest(options=" ".join(map(str, options))):
                payload, back = self.save_and_load(SAMPLES / "photo.png", *options)
                header = dib_header(payload)
                self.assertEqual((header["bits"], header["compression"]), (depth, 1 if rle else 0))
                saved = dib_image(payload)
                # The filter writes what the conversion made and loads it back unchanged.
                self.assertSamePixels(back, saved)
                loaded = rgb_pixels(back)
                if depth == 24:
                    self.assertEqual(loaded, source)
                    continue
                self.assertLessEqual(set(loaded), dib_palette(payload))
                self.assertLessEqual(len(set(loaded)), 1 << depth)
                error = sum(abs(a - b) for p, q in zip(loaded, source) for a, b in zip(p, q)) / (3 * len(source))
                self.assertLessEqual(error, largest_error)
                if depth == 1:
                    self.assertEqual(set(loaded), {(0, 0, 0), (255, 255, 255)})

    def test_dithering_changes_the_picture(self):
        for depth in [1, 4, 8]:
            with self.subTest(depth=depth):
                plain, _ = self.save_and_load(SAMPLES / "photo.png", "--depth", depth)
                dithered, _ = self.save_and_load(SAMPLES / "photo.png", "--depth", depth, "--dither")
                self.assertNotEqual(rgb_pixels(dib_image(plain)), rgb_pixels(dib_image(dithered)))

    # picture, file name, options; the depth and compression Pillow must find in the saved
    # entry, which must hold every colour of the picture exactly
    DEPTH_CASES = [
        ("1-bit PNG", "in.png", [], 1, 0),
        ("2 colours no threshold keeps apart", "in.png", ["--depth", "1"], 1, 0),
        ("2 colours in a 24-bit BMP", "in.bmp", [], 1, 0),
        ("16 close greys", "in.png", [], 4, 0),
        ("3 colours in a top-down BMP", "top-down.bmp", [], 4, 0),
        ("16 colours", "in.png", ["--depth", "8"], 8, 0),
        ("256 colours", "in.png", [], 8, 0),
        ("257 colours", "in.png", [], 24, 0),
        ("16 colours", "in.png", ["--rle"], 8, 1),
        ("257 colours", "in.png", ["--rle"], 8, 1),
    ]

    @staticmethod
    def picture_of(name):
        """The named picture, 40 x 30, built with Pillow."""
        if name == "1-bit PNG":
            image = Image.new("1", (40, 30), 1)
            image.paste(0, (5, 5, 20, 25))
            return image
        if name.startswith("2 colours"):
            # A brightness threshold makes both of these black.
            colours = [(200, 0, 0), (0, 0, 200)]
        elif name.startswith("3 colours"):
            colours = [(255, 0, 0), (0, 160, 0), (0, 0, 255)]
        elif name == "16 close greys":
            colours = [(100 + i, 100 + i, 100 + i) for i in range(16)]
        else:
            count = int(name.split()[0])
            colours = [(i * 37 % 256, i * 91 % 256, (i * 53 + i // 256 * 7) % 256) for i in range(count)]
        image = Image.new("RGB", (40, 30))
        image.putdata([colours[(x * 7 + y * 3) % len(colours)] for y in range(30) for x in range(40)])
        if name.startswith("3 colours"):
            image.paste(colours[0], (0, 0, 40, 4))  # a top unlike the bottom: rows out of order show
        return image

    def test_the_default_depth_holds_the_colours_exactly(self):
        for name, file_name, options, depth, compression in self.DEPTH_CASES:
            with self.subTest(picture=name, options=" ".join(options)):
                picture = self.picture_of(name)
                if file_name == "top-down.bmp":
                    (self.dir / file_name).write_bytes(top_down_bmp(picture))
                else:
                    picture.save(self.dir / file_name)
                status, _, err = run_clp("save", "-f", self.dir / file_name, self.dir / "out.clp", *options)
                self.assertEqual(status, 0, err)
                payload = clipboard_entries(self.dir / "out.clp")[0][1]
                header = dib_header(payload)
                self.assertEqual((header["bits"], header["compression"]), (depth, compression))
                if len(set(rgb_pixels(picture))) <= 1 << depth:
                    self.assertEqual(rgb_pixels(dib_image(payload)), rgb_pixels(picture))

    def test_run_length_larger_than_the_plain_rows_is_noted(self):
        # Colours changing at every pixel leave RLE8 nothing to shorten; picture.png is all runs.
        for name, source, noted in [("no runs", "noise.png", True), ("runs", SAMPLES / "picture.png", False)]:
            with self.subTest(picture=name):
                self.picture_of("16 colours").save(self.dir / "noise.png")
                status, _, err = run_clp("save", "-f", self.dir / source, self.dir / "out.clp", "--rle")
                self.assertEqual(status, 0, err)
                payload = clipboard_entries(self.dir / "out.clp")[0][1]
                header = dib_header(payload)
                plain = (8 * header["width"] + 31) // 32 * 4 * header["height"]
                encoded = len(payload) - 40 - 4 * 256
                self.assertEqual(encoded > plain, noted)
                if noted:
                    self.assertIn(f"out.clp: note: the RLE8 rows take {encoded} bytes, more than the {plain}", err)
                else:
                    self.assertEqual(err, "")

    def test_a_long_quantization_shows_its_progress_on_a_terminal(self):
        # Noise dithered to 256 colours takes seconds; libimagequant reports as it goes.
        Image.frombytes("RGB", (2048, 2048), os.urandom(2048 * 2048 * 3)).save(self.dir / "noise.png", compress_level=1)
        status, shown = stderr_on_terminal(tool_command("save", self.dir / "noise.png", self.dir / "out.clp",
                                                        "--depth", "8", "--dither"))
        self.assertEqual(status, 0)
        # Wine's console passes no carriage return at the start of a line.
        line_start = on_platform(r"\r", r"\r?")
        self.assertRegex(shown, line_start + r"\[[#.]+\] \d+/100 %, [\d.]+/s, \d+:\d\d left")
        self.assertTrue(shown.endswith("\r\x1b[K"), shown[-80:])

    # PNG inputs of every colour type and depth: name, then the bit depth and colour type
    # the made file must have. Each is read plain and interlaced (ImageMagick's copy).
    PNG_INPUTS = [
        ("RGBA 8", 8, 6),
        ("grey and alpha 8", 8, 4),
        ("palette and tRNS 1", 1, 3),
        ("palette and tRNS 2", 2, 3),
        ("palette and tRNS 4", 4, 3),
        ("palette and tRNS 8", 8, 3),
        ("RGB and tRNS 8", 8, 2),
        ("grey and tRNS 8", 8, 0),
        ("grey 1", 1, 0),
        ("grey 2", 2, 0),
        ("grey 4", 4, 0),
        ("grey 16", 16, 0),
        ("grey and tRNS 16", 16, 0),
        ("grey and alpha 16", 16, 4),
        ("RGB 16", 16, 2),
        ("RGB and tRNS 16", 16, 2),
        ("RGBA 16", 16, 6),
    ]
    PNG_SIZE = (37, 23)  # odd, so that the passes of an interlaced picture end unevenly

    @classmethod
    def png_gradient(cls, seed):
        width, height = cls.PNG_SIZE
        return Image.frombytes("L", cls.PNG_SIZE,
                               bytes((x * 7 + y * 11 + seed) % 256 for y in range(height) for x in range(width)))

    @classmethod
    def png_input(cls, name, path):
        """The named PNG, made by Pillow, or by ImageMagick from Pillow's 8-bit picture."""
        source = path.with_name("source.png")
        alpha = cls.png_gradient(0)
        rgb = Image.merge("RGB", [cls.png_gradient(0), cls.png_gradient(85), cls.png_gradient(170)])
        rgba = Image.merge("RGBA", [*rgb.split(), alpha])
        rgba.putpixel((0, 0), (0, 0, 0, 128))  # 50 % black: 127 over white in sRGB, 186 in linear light
        grey_alpha = Image.merge("LA", [cls.png_gradient(40), alpha])
        width, height = cls.PNG_SIZE
        kind, depth = name.rsplit(" ", 1)
        if name == "RGBA 8":
            rgba.save(path)
        elif name == "grey and alpha 8":
            grey_alpha.save(path)
        elif kind == "palette and tRNS" and depth == "8":
            paletted = rgb.quantize(200)
            paletted.info["transparency"] = bytes(range(200))
            paletted.save(path)
        elif kind == "palette and tRNS":
            count = 1 << int(depth)
            paletted = Image.new("P", cls.PNG_SIZE)
            paletted.putpalette([v for i in range(count) for v in (i * 50 % 256, 255 - i * 30 % 256, i * 90 % 256)])
            paletted.putdata([(x + y) % count for y in range(height) for x in range(width)])
            paletted.save(path, bits=int(depth), transparency=bytes(255 - 80 * i % 256 for i in range(count)))
        elif name == "RGB and tRNS 8":
            rgb.save(path, transparency=rgb.getpixel((5, 5)))
        elif name == "grey and tRNS 8":
            cls.png_gradient(3).save(path, transparency=42)
        elif kind == "grey" and depth in "124":
            cls.png_gradient(0).save(source)
            convert(source, "-colorspace", "gray", "-posterize", 1 << int(depth), "-depth", depth,
                    "-define", f"png:bit-depth={depth}", "-define", "png:color-type=0", path)
        elif kind in ("grey", "grey and tRNS"):
            grey = Image.new("I", cls.PNG_SIZE)
            # 32768 is 128 rounded, 186 with a gamma of 1/2.2 applied
            grey.putdata([32768] + [(i * 1811 + i // width * 977) % 65536 for i in range(1, width * height)])
            grey.save(path, **({"transparency": 1811 * 3} if kind == "grey and tRNS" else {}))
        elif name == "grey and alpha 16":
            grey_alpha.save(source)
            convert(source, "-depth", "16", "-define", "png:color-type=4", "-define", "png:bit-depth=16", path)
        elif name == "RGB 16":
            rgb.save(source)
            convert(source, "-depth", "16", f"PNG48:{path}")
        elif name == "RGB and tRNS 16":
            rgb.save(source, transparency=rgb.getpixel((5, 5)))
            convert(source, "-depth", "16", "-define", "png:color-type=2", "-define", "png:bit-depth=16", path)
        elif name == "RGBA 16":
            rgba.save(source)
            convert(source, "-depth", "16", f"PNG64:{path}")

    @staticmethod
    def interlaced_copy(path, depth, colour_type):
        """ImageMagick's Adam7 copy of the PNG, of the same kind (PNG8 for a palette, whose
        transparency it keeps only where it is full or none)."""
        copy = path.with_name("interlaced.png")
        if colour_type == 3:
            convert(path, "-interlace", "PNG", "-define", f"png:bit-depth={depth}", f"PNG8:{copy}")
        else:
            convert(path, "-interlace", "PNG", f"PNG00:{copy}")
        return copy

    def test_png_inputs_of_every_kind_save_as_pillow_reads_them_over_white(self):
        # Exact, at the depth save chooses by itself: the smallest that holds every colour.
        for name, depth, colour_type in self.PNG_INPUTS:
            plain = self.dir / "plain.png"
            self.png_input(name, plain)
            for interlace, path in [(0, plain), (1, self.interlaced_copy(plain, depth, colour_type))]:
                with self.subTest(png=name, interlaced=bool(interlace)):
                    self.assertEqual(png_header(path), (depth, colour_type, interlace))
                    expected = png_over_white(path)
                    status, _, err = run_clp("save", "-f", path, self.dir / "out.clp")
                    self.assertEqual((status, err), (0, ""))
                    payload = clipboard_entries(self.dir / "out.clp")[0][1]
                    self.assertSamePixelList(rgb_pixels(dib_image(payload)), expected)
                    colours = len(set(expected))
                    smallest = next(bits for bits in (1, 4, 8, 24) if bits == 24 or colours <= 1 << bits)
                    self.assertEqual(dib_header(payload)["bits"], smallest)

    def test_pictures_wider_than_a_million_pixels_save_as_pillow_reads_them(self):
        # libpng's own limit is 1,000,000 columns; PNG's is 2^31 - 1.
        width = 1_000_003
        alpha = Image.frombytes("L", (width, 2), bytes(range(256)) * (2 * width // 256) + bytes(2 * width % 256))
        colour = Image.merge("RGB", [alpha, alpha.transpose(Image.FLIP_LEFT_RIGHT), Image.new("L", (width, 2), 90)])
        paletted = colour.quantize(200)
        paletted.info["transparency"] = bytes(range(0, 200))
        pictures = {
            "RGBA": Image.merge("RGBA", [*colour.split(), alpha]),
            "grey and alpha": Image.merge("LA", [colour.getchannel(0), alpha]),
            "palette with transparency": paletted,
        }
        for name, picture in pictures.items():
            with self.subTest(picture=name):
                picture.save(self.dir / "wide.png")
                status, _, err = run_clp("save", "-f", self.dir / "wide.png", self.dir / "out.clp", "--depth", "24")
                if WINDOWS:
                    # Wine's WIC decoder keeps libpng's limit: refused by name.
                    self.assertEqual(status, 1)
                    self.assertIn("wide.png: cannot read the PNG file: WIC reading failed", err)
                    continue
                self.assertEqual((status, err), (0, ""))
                saved = dib_image(clipboard_entries(self.dir / "out.clp")[0][1])
                with Image.open(self.dir / "wide.png") as png:
                    expected = [over_white(*p) for p in png.convert("RGBA").getdata()]
                self.assertEqual(saved.size, (width, 2))
                self.assertSamePixelList(rgb_pixels(saved), expected)

    def test_pictures_up_to_a_million_pixels_wide_save_on_both_systems(self):
        # Below the decoders' column limit a row of any width is read a band of rows at a time,
        # never a band larger than a few MiB.
        for width, mode in [(600_000, "RGB"), (600_000, "RGBA"), (999_999, "L"), (999_999, "P")]:
            with self.subTest(width=width, mode=mode):
                ramp = Image.frombytes("L", (width, 1), bytes(i * 7 % 256 for i in range(width)))
                picture = Image.merge("RGBA", [ramp, ramp.transpose(Image.FLIP_LEFT_RIGHT), Image.new("L", ramp.size, 90),
                                               ramp]).convert(mode) if mode != "P" else ramp.convert("P")
                picture.save(self.dir / "wide.png")
                status, _, err = run_clp("save", "-f", self.dir / "wide.png", self.dir / "out.clp", "--depth", "24")
                self.assertEqual((status, err), (0, ""))
                saved = dib_image(clipboard_entries(self.dir / "out.clp")[0][1])
                with Image.open(self.dir / "wide.png") as png:
                    expected = [over_white(*p) for p in png.convert("RGBA").getdata()]
                self.assertEqual(saved.size, (width, 1))
                self.assertAlmostSamePixels(rgb_pixels(saved), expected, 1)

    def test_default_depth_of_the_samples(self):
        for source, depth in [("photo.png", 24), ("picture.png", 4)]:
            with self.subTest(source=source):
                payload, back = self.save_and_load(SAMPLES / source)
                self.assertEqual(dib_header(payload)["bits"], depth)
                with Image.open(SAMPLES / source) as original:
                    self.assertSamePixels(back, original)

    def test_few_colours_survive_4_bits_exactly(self):
        _, back = self.save_and_load(SAMPLES / "picture.png", "--depth", "4")
        with Image.open(SAMPLES / "picture.png") as original:
            self.assertSamePixels(back, original)

    def test_bmp_input(self):
        for source, mode in [("photo.png", "RGB"), ("picture.png", "P")]:
            with self.subTest(source=source):
                with Image.open(SAMPLES / source) as original:
                    original.convert(mode).save(self.dir / "in.bmp")
                    _, back = self.save_and_load(self.dir / "in.bmp")
                    self.assertSamePixels(back, original)

    def test_every_bmp_of_other_writers_saves_as_its_judge_reads_it(self):
        """Alpha composited over white; at 24 bits nothing else may change."""
        for entry, bmp, expected in other_writer_files():
            with self.subTest(bmp=entry["name"]):
                (self.dir / "in.bmp").write_bytes(bmp)
                _, back = self.save_and_load(self.dir / "in.bmp", "--depth", "24")
                self.assertEqual(back.size, (entry["width"], entry["height"]))
                self.assertAlmostSamePixels(rgb_pixels(back), expected, entry["tolerance"])

    def test_imagemagicks_bmp_of_a_transparent_picture_saves_over_white(self):
        # ImageMagick's default for a picture with alpha: a V5 header, 32-bit bit fields.
        source = self.dir / "alpha.bmp"
        subprocess.run(["/usr/bin/convert", "-size", "7x5", "gradient:rgba(255,0,0,1)-rgba(0,0,255,0.1)",
                        source], check=True)
        self.assertEqual(dib_header(source.read_bytes()[14:])["compression"], 3)
        _, back = self.save_and_load(source)
        with Image.open(source) as image:
            expected = [over_white(*p) for p in image.convert("RGBA").getdata()]
        self.assertAlmostSamePixels(rgb_pixels(back), expected, 1)

    def test_a_top_down_run_length_bmp_is_refused_by_name(self):
        # The BMP format has no such thing: a negative height with an RLE8 stream.
        stream = bytes([4, 1, 0, 1])
        header = struct.pack("<IiiHHIIiiII", 40, 4, -1, 1, 8, 1, len(stream), 0, 0, 2, 0)
        dib = header + bytes([0, 0, 0, 0, 255, 255, 255, 0]) + stream
        (self.dir / "in.bmp").write_bytes(dib_as_bmp(dib))
        status, _, err = run_clp("save", "--force", self.dir / "in.bmp", self.dir / "out.clp")
        self.assertEqual(status, 1)
        self.assertIn("in.bmp: cannot read the BMP file: DECODE_TOP_DOWN_RUN_LENGTH (-212)", err)
        self.assertOnlyFiles("in.bmp")

    # What each kind of input is made by, and how closely the saved picture must match
    # Pillow's reading of it (its first frame or page) composited over white: the largest
    # difference of a channel on Linux; on Windows that, ("mean", N) for WIC's JPEG decoder,
    # whose chroma upsampling is not libjpeg's, or the refusal Wine's WIC gives. A 2-bit BMP,
    # which neither Pillow nor ImageMagick reads, is judged by the colours written into it;
    # an embedded PNG or JPEG by Pillow's reading of the embedded file.
    WIC_JPEG = ("mean", 3)
    NO_WEBP = "cannot read the WebP file: this system's WIC has no WebP decoder"
    INPUT_CASES = [
        ("baseline JPEG", "in.jpg", lambda p: photo().save(p, quality=95), 1, WIC_JPEG),
        ("progressive JPEG by ImageMagick", "in.jpg", with_imagemagick("-interlace", "JPEG"), 1, WIC_JPEG),
        ("grey JPEG", "in.jpg", lambda p: photo().convert("L").save(p), 1, 1),
        ("CMYK JPEG by ImageMagick", "in.jpg", with_imagemagick("-colorspace", "CMYK"), 1, WIC_JPEG),
        ("JPEG named .png: read by its content", "in.png", lambda p: photo().save(p, "JPEG"), 1, WIC_JPEG),
        ("TIFF", "in.tif", lambda p: photo().save(p), 0, 0),
        ("TIFF, LZW, with alpha", "in.tif", lambda p: photo_with_alpha().save(p, compression="tiff_lzw"), 1, 1),
        ("16-bit TIFF by ImageMagick", "in.tif", with_imagemagick("-depth", "16"), 1, 1),
        ("JPEG-compressed TIFF by ImageMagick", "in.tif", with_imagemagick("-compress", "jpeg"), 1,
         "cannot read the TIFF file: WIC decoding failed"),
        ("two-page TIFF: its first page", "in.tif",
         lambda p: photo().save(p, save_all=True, append_images=[Image.new("RGB", (48, 32), (0, 255, 0))]), 0, 0),
        ("GIF with a transparent colour", "in.gif", transparent_gif, 0, 0),
        ("interlaced GIF by ImageMagick", "in.gif", with_imagemagick("-interlace", "GIF"), 0, 0),
        ("GIF frame smaller than its screen: white around it", "in.gif", small_frame_gif, 0, 0),
        ("animated GIF: its first frame", "in.gif",
         lambda p: frames()[0].save(p, save_all=True, append_images=frames()[1:], duration=100), 0, 0),
        ("lossy WebP", "in.webp", lambda p: photo().save(p, quality=90), 1, NO_WEBP),
        ("lossless WebP with alpha", "in.webp", lambda p: photo_with_alpha().save(p, lossless=True), 1, NO_WEBP),
        ("animated WebP: its first frame", "in.webp",
         lambda p: frames()[0].save(p, save_all=True, append_images=frames()[1:], duration=100, lossless=True),
         0, NO_WEBP),
        ("BMP with an embedded PNG (BI_PNG)", "in.bmp", embedding_bmp("PNG", 5), 0, 0),
        ("BMP with an embedded JPEG (BI_JPEG)", "in.bmp", embedding_bmp("JPEG", 4), 1, WIC_JPEG),
        ("2-bit BMP", "in.bmp", lambda p: p.write_bytes(dib_as_bmp(two_bit_dib())), 0, 0),
    ]

    @staticmethod
    def judged_pixels(name, path):
        if name == "2-bit BMP":
            return two_bit_pixels()
        with Image.open(path.with_suffix(".embedded") if "embedded" in name else path) as image:
            if "white around it" not in name:
                return [over_white(*p) for p in image.convert("RGBA").getdata()]
            frame = image.tile[0][1]
            pixels = [over_white(*p) for p in image.convert("RGBA").getdata()]
            # Pillow fills the screen around a frame with the background colour; a browser
            # leaves it transparent, which is white here.
            left, top, right, bottom = frame
            return [pixels[i] if left <= i % image.width < right and top <= i // image.width < bottom
                    else (255, 255, 255) for i in range(len(pixels))]

    def test_every_kind_of_input_saves_as_pillow_reads_it(self):
        for name, file_name, make, tolerance, on_windows in self.INPUT_CASES:
            with self.subTest(input=name):
                path = self.dir / file_name
                make(path)
                status, _, err = run_clp("save", "-f", path, self.dir / "out.clp", "--depth", "24")
                expected = on_platform(tolerance, on_windows)
                if isinstance(expected, str):
                    self.assertEqual(status, 1)
                    self.assertIn(f"{file_name}: {expected}", err)
                    continue
                self.assertEqual((status, err), (0, ""))
                saved = rgb_pixels(dib_image(clipboard_entries(self.dir / "out.clp")[0][1]))
                judged = self.judged_pixels(name, path)
                if isinstance(expected, tuple):
                    self.assertEqual(len(saved), len(judged))
                    mean = sum(abs(a - b) for p, q in zip(saved, judged) for a, b in zip(p, q)) / (3 * len(saved))
                    self.assertLessEqual(mean, expected[1])
                else:
                    self.assertAlmostSamePixels(saved, judged, expected)

    @staticmethod
    def os2_header(bits, compression):
        """A 64-byte OS/2 2.x bitmap header of a 4 x 2 picture."""
        return struct.pack("<IiiHHIIiiII", 64, 4, 2, 1, bits, compression, 0, 0, 0, 0, 0).ljust(64, b"\0")

    # the input, what stderr must hold after its name; the same on both systems
    REFUSED_CASES = [
        ("64-bit BMP", lambda: packed_bmp(struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 64, 0, 32, 0, 0, 0, 0), b"",
                                          bytes(32)),
         "cannot read the BMP file: it is a 64-bit BMP (16 bits a channel), which clp does not read"),
        ("OS/2 RLE24", lambda: packed_bmp(SaveTest.os2_header(24, 4), b"", bytes([4, 1, 2, 3, 0, 1])),
         "cannot read the BMP file: it is a 24-bit run-length (RLE24) BMP (OS/2), which clp does not read"),
        ("OS/2 Huffman", lambda: packed_bmp(SaveTest.os2_header(1, 3), bytes(8), bytes(8)),
         "cannot read the BMP file: it is a 1-bit Huffman-coded BMP (OS/2), which clp does not read"),
        # Those two compressions at other depths are damage, and bit fields need masks.
        ("OS/2 bit fields without masks",
         lambda: packed_bmp(struct.pack("<IiiHHIIiiII", 44, 4, 2, 1, 16, 3, 0, 0, 0, 0, 0) + bytes(4), b"", bytes(16)),
         "cannot read the BMP file: damaged header: bit fields in a header of 44 bytes, which holds no colour masks"),
        ("OS/2 RLE24 at 8 bits", lambda: packed_bmp(SaveTest.os2_header(8, 4), bytes(1024), bytes([4, 1, 0, 1])),
         "cannot read the BMP file: damaged header: RLE24 compression for a 8-bit picture"),
        ("BI_PNG holding no PNG",
         lambda: packed_bmp(struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 0, 5, 16, 0, 0, 0, 0), b"", bytes(16)),
         "cannot read the BMP file: its header says it holds an embedded PNG, and there is none"),
        ("text", lambda: b"not a picture\n", "not a picture clp reads (PNG, BMP, JPEG, GIF, TIFF or WebP)"),
        # A header size near 2^32 must not wrap the pixels' offset check into a write past
        # the widened copy.
        ("2-bit BMP of a header size near 2^32",
         lambda: b"BM" + struct.pack("<IHHI", 0, 0, 0, 0) +
                 struct.pack("<IiiHHIIiiII", 0xFFFFFFF2, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0) + bytes(64),
         "cannot read the BMP file: DECODE_BAD_OFFSET (-208): the bitmap's pixel data lies outside the file "
         "(in a 2-bit BMP)"),
    ]

    def test_kinds_no_reader_here_reads_are_refused_by_name(self):
        for name, make, message in self.REFUSED_CASES:
            with self.subTest(input=name):
                (self.dir / "in.bmp").write_bytes(make())
                status, _, err = run_clp("save", "-f", "in.bmp", "out.clp", cwd=self.dir)
                self.assertEqual((status, err), (1, f"clp: in.bmp: {message}\n"))
                self.assertOnlyFiles("in.bmp")

    # an RLE8 stream of a 4 x 3 picture, the palette indexes left of it (top row first), and
    # the warning's words
    DAMAGED_CASES = [
        ("a run past its row", [4, 1, 0, 0, 9, 2, 0, 0, 4, 3, 0, 1], [[0] * 4, [0] * 4, [1] * 4],
         "(a run leaves its row) in row 2 of 3"),
        ("a jump past the top", [2, 1, 0, 2, 0, 5, 4, 3, 0, 1], [[0] * 4, [0] * 4, [1, 1, 0, 0]],
         "(a jump leaves the picture) in row 1 of 3"),
        ("cut inside a code", [4, 1, 0, 0, 4, 2, 0, 0, 4], [[0] * 4, [2] * 4, [1] * 4], "(it ends early) in row 3 of 3"),
        ("cut before the last rows", [4, 1, 0, 0], [[0] * 4, [0] * 4, [1] * 4], "(it ends early) in row 2 of 3"),
        ("a run after the last row", [4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 4, 1], [[3] * 4, [2] * 4, [1] * 4],
         "(a run leaves its row) after the last row; the picture is whole"),
    ]

    def test_a_damaged_run_length_bmp_keeps_the_rows_before_the_damage(self):
        palette = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)]
        for name, stream, rows, words in self.DAMAGED_CASES:
            with self.subTest(stream=name):
                header = struct.pack("<IiiHHIIiiII", 40, 4, 3, 1, 8, 1, len(stream), 0, 0, 4, 0)
                table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
                (self.dir / "in.bmp").write_bytes(packed_bmp(header, table, bytes(stream)))
                status, _, err = run_clp("save", "-f", "in.bmp", "out.clp", "--depth", "24", cwd=self.dir)
                self.assertEqual(status, 0, err)
                self.assertIn(f"clp: in.bmp: warning: the RLE8 data is damaged {words}", err)
                saved = rgb_pixels(dib_image(clipboard_entries(self.dir / "out.clp")[0][1]))
                self.assertEqual(saved, [palette[i] for row in rows for i in row])

    def test_saving_over_a_longer_file_leaves_no_old_bytes(self):
        (self.dir / "out.clp").write_bytes(b"\xAA" * 50000)
        payload, _ = self.save_and_load(SAMPLES / "photo.png", "--depth", "8", "--rle")
        self.assertEqual((self.dir / "out.clp").stat().st_size, 93 + len(payload))
        self.assertOnlyFiles("out.clp", "back.png")


# --- errors -----------------------------------------------------------------------------

class ErrorsTest(ToolTest):
    def setUp(self):
        super().setUp()
        (self.dir / "notes.txt").write_text("not a picture\n")
        (self.dir / "short.clp").write_bytes(b"\x50\xC3\x01")
        (self.dir / "signature.png").write_bytes(b"\x89PNG\r\n\x1a\n")
        self.inputs = ["notes.txt", "short.clp", "signature.png"]

    # arguments ("{S}": the samples folder), exit status, what stderr must hold
    CASES = [
        (["info", "missing.clp"], 1,
         "clp: missing.clp: cannot describe: RC_OPEN_FAILED (-10): the file cannot be opened for reading "
         + on_platform("(No such file or directory)", "(error 2: ")),
        (["load", "missing.clp", "out.png"], 1, "clp: missing.clp: cannot load: RC_OPEN_FAILED (-10)"),
        (["save", "missing.png", "out.clp"], 1,
         "clp: missing.png: cannot be opened: " + on_platform("No such file or directory", "error 2: ")),
        (["info", "notes.txt"], 1,
         "clp: notes.txt: cannot describe: RC_NOT_THIS_FORMAT (-9): not a clipboard file"),
        (["load", "notes.txt", "out.png"], 1, "clp: notes.txt: cannot load: RC_NOT_THIS_FORMAT (-9)"),
        (["info", "short.clp"], 1, "clp: short.clp: cannot describe: RC_READ_FAILED (-7)"),
        (["save", "notes.txt", "out.clp"], 1,
         "clp: notes.txt: not a picture clp reads (PNG, BMP, JPEG, GIF, TIFF or WebP)"),
        # The signature alone is a PNG, cut short.
        (["save", "signature.png", "out.clp"], 1, "clp: signature.png: cannot read the PNG file: "),
        # Refused before the input is read: it does not exist.
        (["save", "missing.png", "out.clp", "--depth", "32"], 2,
         "clp: '--depth 32' is not a depth clp saves: 1, 4, 8 or 24 bits per pixel\nTry 'clp save --help'."),
        (["save", "missing.png", "out.clp", "--depth", "16"], 2, "clp: '--depth 16' is not a depth clp saves"),
        (["save", "missing.png", "out.clp", "--depth=7"], 2, "clp: '--depth 7' is not a depth clp saves"),
        (["save", "missing.png", "out.clp", "--depth", "4", "--rle"], 2,
         "clp: --rle saves at 8 bits per pixel only, not --depth 4\nTry 'clp save --help'."),
        (["save", "--rle", "missing.png", "out.clp", "--depth", "24"], 2, "clp: --rle saves at 8 bits per pixel only"),
        (["save", "{S}/photo.png", "out.clp", "--depth", "deep"], 2,
         "clp: '--depth deep' is not a depth clp saves"),
        (["save", "{S}/photo.png", "out.clp", "--depth"], 2, "clp: option '--depth' needs a value"),
        (["info", "--colour", "notes.txt"], 2, "clp: unknown option '--colour'\nTry 'clp info --help'."),
        (["load", "-x", "a.clp", "b.png"], 2, "clp: unknown option '-x'"),
        (["save", "--rle=yes", "a.png", "b.clp"], 2, "clp: option '--rle' takes no value"),
        (["--frobnicate"], 2, "clp: unknown option '--frobnicate'\nTry 'clp --help'."),
        (["frobnicate"], 2, "clp: unknown verb 'frobnicate'"),
        ([], 2, "clp: no verb given"),
        (["info"], 2, "clp: info needs at least one FILE"),
        (["load", "{S}/text.clp"], 2, "clp: load needs FILE.clp and OUT.png or OUT.bmp"),
        (["load", "{S}/text.clp", "out.gif"], 2, "clp: the output 'out.gif' must end in .png or .bmp"),
        (["save", "{S}/photo.png"], 2, "clp: save needs IN and OUT.clp"),
        (["--filter", "nowhere/libnone.so", "info", "{S}/text.clp"], 1,
         "clp: nowhere/libnone.so: cannot use it as the filter library: "),
    ]

    def test_each_error_is_named_with_its_exit_status(self):
        for args, expected_status, expected_message in self.CASES:
            args = [a.replace("{S}", str(SAMPLES)) for a in args]
            with self.subTest(args=" ".join(args)):
                status, out, err = run_clp(*args, cwd=self.dir)
                self.assertEqual(status, expected_status, err)
                self.assertIn(expected_message, err)
                self.assertEqual(out, "")
                self.assertOnlyFiles(*self.inputs)

    def test_a_failed_save_or_load_leaves_an_existing_output_untouched(self):
        for args in [["save", SAMPLES / "photo.png", "out.clp", "-f", "--filter", FIXED_FILTER],
                     ["load", "notes.txt", "out.clp.png"]]:
            with self.subTest(verb=args[0]):
                output = self.dir / args[2]
                output.write_bytes(b"what was there before")
                self.assertEqual(run_clp(*args, cwd=self.dir)[0], 1)
                self.assertEqual(output.read_bytes(), b"what was there before")
                self.assertOnlyFiles(*self.inputs, output.name)
                output.unlink()

    def test_a_decoding_failure_names_the_decoder_code(self):
        # An RLE8 entry whose stream runs past the end of its row: the filter refuses it in a
        # 0xC350 file, and the tool's own reader, which decodes an NT file's, alike.
        stream = bytes([20, 7, 0, 1])
        header = struct.pack("<IiiHHIIiiII", 40, 4, 1, 1, 8, 1, len(stream), 0, 0, 0, 0)
        payload = header + bytes(1024) + stream
        for kind, data, said in [
            ("0xC350", make_clipboard([(CF_DIB, payload)]), "cannot load"),
            ("0xC351", clipboard_file([Entry(CF_DIB, payload)], NT), "cannot decode the entry"),
        ]:
            with self.subTest(kind=kind):
                (self.dir / "bad.clp").write_bytes(data)
                status, _, err = run_clp("load", "bad.clp", "bad.png", cwd=self.dir)
                self.assertEqual(status, 1)
                self.assertRegex(err, r"clp: bad.clp: " + said + r": DECODE_\w+ \(-2\d\d\): ")
                self.assertOnlyFiles(*self.inputs, "bad.clp")

    def test_a_top_down_run_length_entry_is_refused_by_name(self):
        # The BMP format has no top-down run-length bitmaps; the decoder says so.
        stream = bytes([4, 7, 0, 1])
        header = struct.pack("<IiiHHIIiiII", 40, 4, -1, 1, 8, 1, len(stream), 0, 0, 0, 0)
        (self.dir / "bad.clp").write_bytes(make_clipboard([(CF_DIB, header + bytes(1024) + stream)]))
        status, _, err = run_clp("load", "bad.clp", "bad.png", cwd=self.dir)
        self.assertEqual(status, 1)
        self.assertIn("clp: bad.clp: cannot load: DECODE_TOP_DOWN_RUN_LENGTH (-212): ", err)
        self.assertOnlyFiles(*self.inputs, "bad.clp")


# --- choosing the filter library --------------------------------------------------------

class FilterChoiceTest(ToolTest):
    FIXED_LINE = "notes.txt: 6 x 4, 8 bpp, Fixed, 32 bytes\n"

    def setUp(self):
        super().setUp()
        (self.dir / "notes.txt").write_text("any file at all\n")

    def test_the_named_filter_is_the_one_used(self):
        ways = {
            "--filter after the verb": (["info", "--filter", FIXED_FILTER, "notes.txt"], {}),
            "--filter= before the verb": ([f"--filter={FIXED_FILTER}", "info", "notes.txt"], {}),
            "CLP_FILTER": (["info", "notes.txt"], {"CLP_FILTER": FIXED_FILTER}),
        }
        for way, (args, env) in ways.items():
            with self.subTest(way=way):
                self.assertEqual(run_clp(*args, env=env, cwd=self.dir), (0, self.FIXED_LINE, ""))

    def test_the_command_line_wins_over_the_environment(self):
        status, out, _ = run_clp("info", "--filter", FIXED_FILTER, "notes.txt",
                                 env={"CLP_FILTER": "nowhere/libnone.so"}, cwd=self.dir)
        self.assertEqual((status, out), (0, self.FIXED_LINE))
        # Without a choice the tool uses the filter installed beside it, which knows the file is none of its own.
        status, _, err = run_clp("info", "notes.txt", cwd=self.dir)
        self.assertEqual(status, 1)
        self.assertIn("RC_NOT_THIS_FORMAT", err)

    def test_loading_through_the_named_filter(self):
        status, _, err = run_clp("load", "--filter", FIXED_FILTER, "notes.txt", "fixed.png", cwd=self.dir)
        self.assertEqual((status, err), (0, ""))
        with Image.open(self.dir / "fixed.png") as png:
            self.assertEqual((png.mode, png.size), ("P", (6, 4)))
            # The filter's row 0 is the bottom row; the kernel gives a new bitmap a grey ramp.
            indices = [[png.getpixel((x, y)) for x in range(6)] for y in range(4)]
            self.assertEqual(indices, [[40 * (3 - y) + x for x in range(6)] for y in range(4)])
            self.assertEqual(png.convert("RGB").getpixel((1, 3)), (1, 1, 1))

    def test_a_code_unknown_to_the_tool_is_still_reported(self):
        status, _, err = run_clp("save", "--filter", FIXED_FILTER, SAMPLES / "photo.png", "out.clp", cwd=self.dir)
        self.assertEqual(status, 1)
        self.assertIn("clp: out.clp: cannot save at 24 bpp: code -1234: a result passed through unchanged", err)
        self.assertOnlyFiles("notes.txt")


# --- scripts/run-samples.sh ------------------------------------------------------------

class SamplesScriptTest(ToolTest):
    def test_every_sample_is_described_and_converted(self):
        script = SAMPLES.parent / "scripts" / "run-samples.sh"
        build = Path(TOOL).resolve().parent.parent
        done = subprocess.run([str(script), str(build), str(self.dir / "out")], capture_output=True, text=True,
                              timeout=300, env={k: v for k, v in os.environ.items() if k != "CLP_FILTER"})
        # The NT samples are decoded by the tool itself, which it notes on stderr.
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([line for line in done.stderr.splitlines() if ": note: " not in line], [])
        samples = sorted(p.stem for p in SAMPLES.glob("*.clp"))
        described = [line.split(".clp:")[0] for line in done.stdout.splitlines() if ".clp:" in line]
        self.assertEqual(described, samples)
        self.assertEqual(sorted(p.stem for p in (self.dir / "out").iterdir()), samples)
        # A sample with no first image a plain load takes has every picture entry in a folder.
        pictures = [p for p in (self.dir / "out").iterdir() if p.is_file()]
        pictures += [p for folder in (self.dir / "out").iterdir() if folder.is_dir() for p in folder.iterdir()]
        self.assertIn(self.dir / "out" / "device-bitmap" / "CF_BITMAP-0.png", pictures)
        for picture in pictures:
            with Image.open(picture) as png:
                self.assertEqual(png.format, "PNG")


# --- help and version -------------------------------------------------------------------

class HelpTest(ToolTest):
    def test_help_for_the_tool_and_each_verb(self):
        for args, usage in [(["--help"], "Usage: clp [--filter PATH] VERB"), (["-h"], "Usage: clp [--filter PATH] VERB"),
                            (["info", "--help"], "Usage: clp info"), (["load", "-h"], "Usage: clp load"),
                            (["save", "--help", "x"], "Usage: clp save"),
                            (["thumbnail", "-h"], "Usage: clp thumbnail")]:
            with self.subTest(args=" ".join(args)):
                status, out, err = run_clp(*args)
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(out.startswith(usage), out)

    def test_info_help_names_the_json_error_the_tool_prints(self):
        (self.dir / "damaged.clp").write_bytes(make_clipboard([(CF_DIB, b"\0\0")]))
        _, out, _ = run_clp("info", "--json", "damaged.clp", cwd=self.dir)
        error = json.loads(out)["error"]
        _, help_text, _ = run_clp("info", "--help")
        self.assertIn(f'error (the result\'s name, or\n                 "{error}")', help_text)
        self.assertNotIn('"damaged entry"', help_text)

    def test_the_manual_pages_description_starts_with_what_clp_does(self):
        # Made at build time beside the tool's build folder, where help2man is installed.
        page = Path(TOOL).resolve().parents[1] / "clp" / "clp.1"
        if WINDOWS or not page.exists():
            self.skipTest("no manual page in this build")
        text = page.read_text()
        synopsis = text.split(".SH SYNOPSIS\n")[1].split(".SH DESCRIPTION\n")
        self.assertIn("--version | --help", synopsis[0])
        self.assertTrue(synopsis[1].startswith("Inspects, loads and saves"), synopsis[1][:200])

    def test_bash_completion_offers_each_operand_its_files_without_extglob(self):
        completion = Path(__file__).resolve().parents[2] / "clp" / "clp.bash-completion"
        for name in ("a.png", "B.BMP", "c.clp", "d.txt", "e f.clp", "g.JPG", "h.tiff"):
            (self.dir / name).write_bytes(b"")
        (self.dir / "sub").mkdir()
        cases = [  # the words before the one completed, what is offered
            ("clp load", ["c.clp", "e f.clp", "sub"]),
            ("clp load c.clp", ["B.BMP", "a.png", "c.clp", "e f.clp", "sub"]),
            ("clp load --entry 2 c.clp", ["B.BMP", "a.png", "c.clp", "e f.clp", "sub"]),
            ("clp --filter x.so load --format bmp c.clp", ["B.BMP", "a.png", "c.clp", "e f.clp", "sub"]),
            ("clp save", ["B.BMP", "a.png", "g.JPG", "h.tiff", "sub"]),
            ("clp save a.png", ["B.BMP", "a.png", "c.clp", "e f.clp", "g.JPG", "h.tiff", "sub"]),
            ("clp text c.clp", ["d.txt", "sub"]),
            ("clp info", ["c.clp", "e f.clp", "sub"]),
            ("clp load -o", ["sub"]),
            ("clp thumbnail", ["c.clp", "e f.clp", "sub"]),
            ("clp thumbnail -s 256 c.clp", ["a.png", "sub"]),
        ]
        script = ('shopt -u extglob; source "$1"; read -ra COMP_WORDS <<< "$2"; COMP_WORDS+=(""); '
                  'COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _clp; printf "%s\\n" "${COMPREPLY[@]}"')
        for words, offered in cases:
            with self.subTest(words=words):
                done = subprocess.run(["bash", "--norc", "-c", script, "_", completion, words], cwd=self.dir,
                                      capture_output=True, text=True, timeout=30)
                self.assertEqual(done.stderr, "")
                self.assertEqual(sorted(done.stdout.splitlines()), offered)

    def test_version(self):
        status, out, _ = run_clp("--version")
        self.assertEqual(status, 0)
        self.assertRegex(out, r"^clp \d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    unittest.main()
