#!/usr/bin/python3
"""End-to-end tests of 'clp extract': each kind of entry as the file a person opens, entries
whose lengths and offsets do not fit, and the batch rules it shares with load and save.

The fixtures are laid out by clipboard_layouts.py from Windows' published layouts; the
pictures written are judged by Pillow, the pictures stored as they are made by Pillow.
Run by ctest like test_clp.py, one TestCase per ctest test."""
import io
import re
import shutil
import struct
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from clipboard_layouts import CF_BITMAP, CF_DIB, CF_LOCALE, CF_OEMTEXT, CF_TEXT, CF_UNICODETEXT, NT, WINDOWS3, \
    Entry, clipboard_file, payloads
from test_clp_entries import metafile_words  # noqa: E402
from test_clp import SAMPLES, WINDOWS, ToolTest, grey_palette, make_dib, rgb_pixels, run_clp

from PIL import Image

CF_PALETTE, CF_HDROP, CF_DIBV5, CF_DSPTEXT, CF_DSPBITMAP = 9, 15, 17, 0x81, 0x82

# The 16 colours of a Windows VGA screen by colour index (bit 0 red, 1 green, 2 blue, 3 bright).
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
       (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
       (0, 255, 255), (255, 255, 255)]


def device_bitmap(width, height, planes, bits, plane_rows, long_record=False, width_bytes=None):
    """A CF_BITMAP payload: the BITMAP record, then each row's planes in turn, top row first.
    `plane_rows[y][p]` is row y of plane p as bytes."""
    stride = width_bytes if width_bytes is not None else len(plane_rows[0][0])
    if long_record:
        record = struct.pack("<iiiiHHI", 0, width, height, stride, planes, bits, 0)
    else:
        record = struct.pack("<hhhhBBI", 0, width, height, stride, planes, bits, 0)
    return record + b"".join(b"".join(row) for row in plane_rows)


def packed_rows(pixels, bits):
    """Rows of pixel values packed MSB first, each to an even number of bytes."""
    rows = []
    for row in pixels:
        value, count = 0, 0
        data = b""
        for p in row:
            value, count = (value << bits) | p, count + bits
            if count == 8:
                data, value, count = data + bytes([value]), 0, 0
        if count:
            data += bytes([value << (8 - count)])
        rows.append(data.ljust((len(data) + 1) // 2 * 2, b"\0"))
    return rows


def log_palette(colours):
    return struct.pack("<HH", 0x300, len(colours)) + b"".join(bytes((r, g, b, 0)) for r, g, b in colours)


def dib32(width, height, pixels, header_size=40, compression=0, alpha_mask=0, top_down=False):
    """A 32-bit packed DIB of (r, g, b, fourth byte) pixels, top row first."""
    rows = pixels if top_down else list(reversed(pixels))
    stored = b"".join(bytes((b, g, r, a)) for row in rows for r, g, b, a in row)
    header = struct.pack("<IiiHHIIiiII", header_size, width, -height if top_down else height, 1, 32, compression,
                         len(stored), 0, 0, 0, 0)
    masks = b""
    if header_size > 40:
        masks = struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, alpha_mask)
    elif compression == 3:
        masks = struct.pack("<III", 0xFF0000, 0xFF00, 0xFF)
    return (header + masks).ljust(header_size + (12 if header_size == 40 and compression == 3 else 0), b"\0") + stored


def drop_files(names, wide):
    encoding = "utf-16-le" if wide else "cp1252"
    end = "\0".encode(encoding)
    listed = b"".join(n.encode(encoding) + end for n in names) + end
    return struct.pack("<IiiII", 20, 0, 0, 0, 1 if wide else 0) + listed


def html_format(document, start=None, end=None):
    """An 'HTML Format' payload: its header of byte offsets, then the document."""
    head = "Version:0.9\r\nStartHTML:{:010d}\r\nEndHTML:{:010d}\r\nStartFragment:{:010d}\r\nEndFragment:{:010d}\r\n"
    length = len(head.format(0, 0, 0, 0))
    body = document.encode()
    start = length if start is None else start
    end = length + len(body) if end is None else end
    return head.format(start, end, start, end).encode() + body + b"\0"


def picture_bytes(kind):
    image = Image.new("RGB", (3, 2), (200, 30, 40))
    image.putpixel((1, 1), (10, 220, 90))
    out = io.BytesIO()
    image.save(out, kind)
    return out.getvalue()


SVG = b'<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>\n'


class ExtractTest(ToolTest):
    def extract(self, entries, *options, file_id=WINDOWS3, name="x.clp", fresh=True):
        """Extracts a file of these entries into out/, made anew unless not `fresh`."""
        if fresh:
            shutil.rmtree(self.dir / "out", ignore_errors=True)
        (self.dir / name).write_bytes(clipboard_file(entries, file_id=file_id))
        return run_clp("extract", *options, name, "-o", "out", cwd=self.dir)

    def written(self):
        folder = self.dir / "out"
        return sorted(p.name for p in folder.iterdir()) if folder.exists() else []

    def png(self, name):
        image = Image.open(self.dir / "out" / name)
        image.load()
        return image


class KindsTest(ExtractTest):
    def test_text_of_each_kind_as_clp_text_makes_it(self):
        cases = [
            (CF_TEXT, "caf\u00e9 \u20ac\r\nline\0junk".encode("cp1252"), "caf\u00e9 \u20ac\nline"),
            (CF_OEMTEXT, "\u2554\u2550\u2557 \u00e9\r\n\0".encode("cp437"), "\u2554\u2550\u2557 \u00e9\n"),
            (CF_UNICODETEXT, "wide \U0001F600\r\n\0x".encode("utf-16-le"), "wide \U0001F600\n"),
            (CF_DSPTEXT, "owner's \u00e9\0".encode("cp1252"), "owner's \u00e9"),
        ]
        for format_id, payload, text in cases:
            with self.subTest(format=hex(format_id)):
                status, _, err = self.extract([Entry(format_id, payload)])
                self.assertEqual((status, err), (0, "clp: 1 file: 1 written, 0 failed\n"))
                [written] = self.written()
                self.assertEqual((self.dir / "out" / written).read_bytes().decode("utf-8"), text)

    def test_32_bit_bitmaps_keep_alpha_only_where_the_header_has_an_alpha_mask(self):
        pixels = [[(255, 0, 0, 0), (0, 255, 0, 128)], [(0, 0, 255, 255), (10, 20, 30, 64)]]
        # (label, format, payload, alpha kept)
        cases = [
            ("40-byte header: the fourth byte ignored", CF_DIB, dib32(2, 2, pixels), False),
            ("40-byte header, bit fields: ignored", CF_DIB, dib32(2, 2, pixels, compression=3), False),
            ("V5 header, bit fields with an alpha mask", CF_DIBV5, dib32(2, 2, pixels, 124, 3, 0xFF000000), True),
            ("V4 header, no compression, an alpha mask", CF_DIB, dib32(2, 2, pixels, 108, 0, 0xFF000000), True),
            ("V5 header without an alpha mask", CF_DIBV5, dib32(2, 2, pixels, 124, 3, 0), False),
            ("V5 header, top-down rows", CF_DIBV5, dib32(2, 2, pixels, 124, 3, 0xFF000000, True), True),
        ]
        for label, format_id, payload, alpha in cases:
            for file_id in (WINDOWS3, NT):
                with self.subTest(label, kind=hex(file_id)):
                    status, _, err = self.extract([Entry(format_id, payload)], "-f", file_id=file_id)
                    self.assertEqual(status, 0, err)
                    name = {CF_DIB: "CF_DIB-0.png", CF_DIBV5: "CF_DIBV5-0.png"}[format_id]
                    image = self.png(name)
                    self.assertEqual(image.mode, "RGBA" if alpha else "RGB")
                    expected = [p if alpha else p[:3] for row in pixels for p in row]
                    self.assertEqual(list(image.getdata()), expected)

    def test_other_bitmaps_are_loaded_as_load_loads_them(self):
        palette = grey_palette(256, 60)
        indexed = make_dib(4, 2, 8, [[0, 1, 2, 3], [3, 0, 1, 2]], palette)
        colour = make_dib(3, 2, 24, [[(1, 2, 3), (40, 50, 60), (255, 0, 9)], [(9, 8, 7), (0, 0, 0), (7, 7, 7)]], [])
        for label, format_id, payload, expected in [
                ("8 bits", CF_DIB, indexed, [palette[i] for i in (0, 1, 2, 3, 3, 0, 1, 2)]),
                ("24 bits as a CF_DIBV5", CF_DIBV5, colour,
                 [(1, 2, 3), (40, 50, 60), (255, 0, 9), (9, 8, 7), (0, 0, 0), (7, 7, 7)])]:
            for file_id in (WINDOWS3, NT):
                with self.subTest(label, kind=hex(file_id)):
                    status, _, err = self.extract([Entry(format_id, payload)], "-f", file_id=file_id)
                    self.assertEqual(status, 0, err)
                    [written] = self.written()
                    self.assertEqual(rgb_pixels(self.png(written)), expected)

    def test_device_bitmaps_of_every_screen_depth(self):
        index_rows = [[0, 1, 2, 3, 4, 5, 6, 7], [8, 9, 10, 11, 12, 13, 14, 15]]
        vga_pixels = [VGA[i] for row in index_rows for i in row]
        planes = [[bytes([sum(((i >> p) & 1) << (7 - x) for x, i in enumerate(row))]) + b"\0" for p in range(4)]
                  for row in index_rows]
        colours = [[(10, 20, 30), (200, 100, 50)], [(0, 0, 0), (255, 255, 255)]]
        bgr = [[b"".join(bytes((b, g, r)) for r, g, b in row) + b"\0\0"] for row in colours]
        bgrx = [[b"".join(bytes((b, g, r, 77)) for r, g, b in row)] for row in colours]
        rgb555 = [[b"".join(struct.pack("<H", (r >> 3) << 10 | (g >> 3) << 5 | b >> 3) for r, g, b in row)]
                  for row in [[(248, 0, 0), (0, 248, 0)], [(0, 0, 248), (8, 16, 24)]]]
        to8 = lambda v: round(v / 31 * 255)  # noqa: E731 - a channel of 5 bits as 8, rounded
        # (label, format, file kind, payload, pixels top row first)
        cases = [
            ("1 bit: 0 black, 1 white", CF_BITMAP, WINDOWS3,
             device_bitmap(10, 2, 1, 1, [[b"\xA5\x40"], [b"\x0F\xC0"]]),
             [(255, 255, 255) if bit == "1" else (0, 0, 0) for bits in ("1010010101", "0000111111") for bit in bits]),
            ("one plane of 4 bits", CF_DSPBITMAP, WINDOWS3,
             device_bitmap(8, 2, 1, 4, [[r] for r in packed_rows(index_rows, 4)]), vga_pixels),
            ("four planes of 1 bit", CF_BITMAP, WINDOWS3, device_bitmap(8, 2, 4, 1, planes), vga_pixels),
            ("24 bits", CF_BITMAP, WINDOWS3, device_bitmap(2, 2, 1, 24, bgr), [p for row in colours for p in row]),
            ("32 bits, the fourth byte unused", CF_BITMAP, WINDOWS3, device_bitmap(2, 2, 1, 32, bgrx),
             [p for row in colours for p in row]),
            ("16 bits, 5-5-5", CF_BITMAP, WINDOWS3, device_bitmap(2, 2, 1, 16, rgb555),
             [(255, 0, 0), (0, 255, 0), (0, 0, 255), (to8(1), to8(2), to8(3))]),
            ("an NT file's 32-bit record", CF_BITMAP, NT, device_bitmap(8, 2, 4, 1, planes, long_record=True),
             vga_pixels),
            ("an NT file's 16-bit record", CF_BITMAP, NT, device_bitmap(2, 2, 1, 24, bgr),
             [p for row in colours for p in row]),
        ]
        for label, format_id, file_id, payload, expected in cases:
            with self.subTest(label):
                status, _, err = self.extract([Entry(format_id, payload)], "-f", file_id=file_id)
                self.assertEqual(status, 0, err)
                [written] = self.written()
                self.assertEqual(written, ("CF_BITMAP" if format_id == CF_BITMAP else "CF_DSPBITMAP") + "-0.png")
                self.assertEqual(rgb_pixels(self.png(written)), expected)

    def test_8_bit_device_bitmaps_take_the_files_palette_else_the_screens(self):
        payload = device_bitmap(4, 1, 1, 8, [[bytes([1, 5, 249, 255])]])
        own = [(i, 255 - i, i // 2) for i in range(256)]
        cases = [
            ("the file's CF_PALETTE", [Entry(CF_PALETTE, log_palette(own))],
             [own[1], own[5], own[249], own[255]], "the file's CF_PALETTE"),
            # The reserved colours of a 256-colour screen: maroon, purple, red, white.
            ("no palette", [], [(128, 0, 0), (128, 0, 128), (255, 0, 0), (255, 255, 255)],
             "default 256-colour screen palette (the file has no CF_PALETTE)"),
        ]
        for label, palette_entries, expected, note in cases:
            with self.subTest(label):
                status, _, err = self.extract([Entry(CF_BITMAP, payload)] + palette_entries, "-f")
                self.assertEqual(status, 0, err)
                self.assertIn("clp: x.clp (entry 0): note: its 8-bit colours are those of", err)
                self.assertIn(note, err)
                self.assertEqual(rgb_pixels(self.png("CF_BITMAP-0.png")), expected)

    def test_palette_as_a_gimp_palette(self):
        colours = [(0, 0, 0), (255, 128, 7), (12, 34, 56)]
        status, _, err = self.extract([Entry(CF_PALETTE, log_palette(colours))])
        self.assertEqual(status, 0, err)
        lines = (self.dir / "out" / "CF_PALETTE-0.gpl").read_text().splitlines()
        self.assertEqual(lines[0], "GIMP Palette")
        self.assertIn("Name: CF_PALETTE-0", lines)
        rows = [tuple(map(int, line.split("\t")[0].split())) for line in lines[lines.index("#") + 1:]]
        self.assertEqual(rows, colours)

    def test_dropped_files_one_a_line(self):
        names = ["C:\\Users\\a\\caf\u00e9.txt", "D:\\x y\\z.png"]
        for wide in (True, False):
            with self.subTest(wide=wide):
                status, _, err = self.extract([Entry(CF_HDROP, drop_files(names, wide))], "-f")
                self.assertEqual(status, 0, err)
                text = (self.dir / "out" / "CF_HDROP-0.txt").read_text(encoding="utf-8")
                self.assertEqual(text, "".join(n + "\n" for n in names))

    def test_registered_formats_by_their_stored_names(self):
        png, jpeg, gif, bmp = (picture_bytes(k) for k in ("PNG", "JPEG", "GIF", "BMP"))
        document = "<html><body><!--StartFragment-->hi<!--EndFragment--></body></html>"
        cases = [
            ("PNG", png, "PNG-0.png", png), ("image/png", png, "image_png-0.png", png),
            ("jfif", jpeg, "jfif-0.jpg", jpeg), ("image/jpeg", jpeg, "image_jpeg-0.jpg", jpeg),
            ("GIF", gif, "GIF-0.gif", gif), ("Image/GIF", gif, "Image_GIF-0.gif", gif),
            ("image/bmp", bmp, "image_bmp-0.bmp", bmp), ("image/svg+xml", SVG, "image_svg+xml-0.svg", SVG),
            ("HTML Format", html_format(document), "HTML_Format-0.html", document.encode()),
            ("Rich Text Format", b"{\\rtf1 hi}\0\0", "Rich_Text_Format-0.rtf", b"{\\rtf1 hi}"),
        ]
        for name, payload, written, expected in cases:
            for file_id in (WINDOWS3, NT):
                with self.subTest(name, kind=hex(file_id)):
                    status, _, err = self.extract([Entry(0xC123, payload, name=name)], file_id=file_id)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(self.written(), [written])
                    self.assertEqual((self.dir / "out" / written).read_bytes(), expected)
        # The pictures are whole: Pillow reads what was stored.
        self.assertEqual(Image.open(io.BytesIO(png)).size, (3, 2))

    def test_html_with_offsets_missing_or_wrong_gives_all_after_its_header(self):
        document = "<html><body>text</body></html>"
        proper = html_format(document)
        cases = [
            ("offsets past the end", html_format(document, end=10 ** 6)),
            ("end before start", html_format(document, start=150, end=120)),
            ("start inside the header", html_format(document, start=3)),
            ("no offsets", b"Version:0.9\r\n" + document.encode() + b"\0"),
            ("negative offsets", proper.replace(b"StartHTML:0000000", b"StartHTML:-000001")),
        ]
        for label, payload in cases:
            with self.subTest(label):
                status, _, err = self.extract([Entry(0xC200, payload, name="HTML Format")], "-f")
                self.assertEqual(status, 0, err)
                self.assertIn("note: its StartHTML and EndHTML are", err)
                text = (self.dir / "out" / "HTML_Format-0.html").read_bytes()
                self.assertTrue(text.endswith(document.encode()), text)
                self.assertFalse(text.startswith(b"Version:"), text)

    def test_list_names_what_each_entry_becomes(self):
        entries = [Entry(CF_PALETTE, log_palette([(1, 2, 3)])), Entry(CF_LOCALE, struct.pack("<I", 0x407)),
                   Entry(CF_HDROP, drop_files(["a"], True)), Entry(0xC0FF, b"x", name="image/PNG"),
                   Entry(CF_LOCALE, struct.pack("<I", 0x7777)), Entry(CF_DIBV5, dib32(1, 1, [[(1, 2, 3, 4)]])),
                   Entry(CF_LOCALE, b"\x09")]
        (self.dir / "x.clp").write_bytes(clipboard_file(entries))
        status, out, err = run_clp("list", "x.clp", cwd=self.dir)
        self.assertEqual((status, err), (0, ""))
        ends = [line.split("  ", 4)[-1] for line in out.splitlines()[1:]]
        self.assertEqual(ends, ["palette", "locale 0x0407 de-DE (German, Germany)",
                                "file names", "file (png)",
                                "locale 0x7777", "picture (png)",
                                "locale, unreadable: its 1 byte hold no 4-byte locale id"])


class LoadAllTest(ExtractTest):
    def load_all(self, entries, file_id=WINDOWS3):
        shutil.rmtree(self.dir / "out", ignore_errors=True)
        (self.dir / "x.clp").write_bytes(clipboard_file(entries, file_id=file_id))
        return run_clp("load", "--all", "-f", "-o", "out", "x.clp", cwd=self.dir)

    def test_every_picture_kind_is_written_as_png(self):
        bgr = [[b"".join(bytes((b, g, r)) for r, g, b in row) + b"\0\0"] for row in [[(10, 20, 30), (200, 100, 50)],
                                                                                    [(0, 0, 0), (255, 255, 255)]]]
        semi = dib32(2, 1, [[(255, 0, 0, 0), (0, 0, 255, 255)]], header_size=124, compression=3, alpha_mask=0xFF000000)
        stored = {kind: picture_bytes(kind) for kind in ("PNG", "GIF", "BMP")}
        # Smooth, so that JPEG decoders' chroma upsampling differs only a little.
        gradient = Image.new("RGB", (32, 16))
        gradient.putdata([(8 * x, 16 * y, 128) for y in range(16) for x in range(32)])
        out = io.BytesIO()
        gradient.save(out, "JPEG", quality=95)
        stored["JPEG"] = out.getvalue()
        # (entry, file written, pixels Pillow sees of what went in, or None when the entry's own decoding is compared)
        cases = [
            (Entry(CF_BITMAP, device_bitmap(2, 2, 1, 24, bgr)), "CF_BITMAP-0.png",
             [(10, 20, 30), (200, 100, 50), (0, 0, 0), (255, 255, 255)]),
            (Entry(CF_DSPBITMAP, device_bitmap(10, 1, 1, 1, [[b"\xA5\x40"]])), "CF_DSPBITMAP-1.png",
             [(255, 255, 255) if bit == "1" else (0, 0, 0) for bit in "1010010101"]),
            # Laid over white, as load lays a 32-bit entry's alpha.
            (Entry(CF_DIBV5, semi), "CF_DIBV5-2.png", [(255, 255, 255), (0, 0, 255)]),
            (Entry(0xC001, stored["PNG"], name="PNG"), "PNG-3.png", None),
            (Entry(0xC002, stored["GIF"], name="image/gif"), "image_gif-4.png", None),
            (Entry(0xC003, stored["BMP"], name="image/bmp"), "image_bmp-5.png", None),
            (Entry(0xC004, stored["JPEG"], name="JFIF"), "JFIF-6.png", None),
            (Entry(CF_PALETTE, log_palette([(1, 2, 3)])), None, None),
            (Entry(0xC005, b"<html></html>", name="HTML Format"), None, None),
        ]
        for file_id in (WINDOWS3, NT):
            with self.subTest(file=hex(file_id)):
                status, _, err = self.load_all([entry for entry, _, _ in cases], file_id=file_id)
                self.assertEqual(status, 0, err)
                self.assertEqual(self.written(), sorted(name for _, name, _ in cases if name))
                for entry, name, pixels in cases:
                    if name is None:
                        continue
                    if pixels is None:
                        with Image.open(io.BytesIO(entry.payload)) as source:
                            pixels = rgb_pixels(source.convert("RGB"))
                    got = rgb_pixels(self.png(name))
                    self.assertEqual(len(got), len(pixels), name)
                    differences = [abs(a - b) for p, q in zip(got, pixels) for a, b in zip(p, q)]
                    if name.startswith("JFIF"):
                        # JPEG decoders differ in their chroma upsampling: WIC's by about 2 levels
                        # on average from libjpeg's.
                        self.assertLessEqual(sum(differences) / len(differences), 3, name)
                        self.assertLessEqual(max(differences), 16, name)
                    else:
                        self.assertEqual(max(differences), 0, name)

    def test_a_picture_that_cannot_be_read_fails_and_the_others_are_written(self):
        cases = [
            ("not the kind its name says", Entry(0xC001, b"GIF89a....", name="PNG"),
             "x.clp (entry 0): cannot be loaded: its bytes do not begin as a PNG file does"),
            ("a device bitmap short of its rows", Entry(CF_BITMAP, device_bitmap(8, 4, 1, 8, [[bytes(8)]])),
             "x.clp (entry 0): cannot be loaded: its 22 bytes end before the 4 rows"),
            ("a damaged BMP", Entry(0xC001, b"BM" + bytes(20), name="image/bmp"), "x.clp (entry 0): "),
        ]
        for label, bad, message in cases:
            with self.subTest(label):
                status, _, err = self.load_all([bad, Entry(CF_DIB, make_dib(2, 1, 24, [[(1, 2, 3), (4, 5, 6)]], []))])
                self.assertEqual(status, 1, err)
                self.assertIn(message, err)
                self.assertEqual(self.written(), ["CF_DIB-1.png"])


class SamplesTest(ExtractTest):
    """The samples of each kind: what list says of them, what extract and load --all write."""

    def sample_payloads(self, name):
        return [payload for _, payload in payloads((SAMPLES / name).read_bytes())]

    def device_bitmap_pixels(self):
        bitmap, palette, _ = self.sample_payloads("device-bitmap.clp")
        _, width, height, stride, planes, bits, _ = struct.unpack_from("<hhhhBBI", bitmap)
        self.assertEqual((planes, bits), (1, 8))
        colours = [tuple(palette[4 + 4 * i:7 + 4 * i]) for i in range(struct.unpack_from("<H", palette, 2)[0])]
        return [colours[bitmap[14 + y * stride + x]] for y in range(height) for x in range(width)]

    def test_list_says_what_each_entry_becomes(self):
        cases = [
            ("device-bitmap.clp", ["picture (png)", "palette", metafile_words("wmf")]),
            ("nt-formats.clp", ["locale 0x0409 en-US (English, United States)", "picture (png)",
                                metafile_words("emf"), "file (png)", "file (html)", "file (rtf)", "file names"]),
        ]
        for name, words in cases:
            with self.subTest(name):
                status, out, err = run_clp("list", name, cwd=SAMPLES)
                self.assertEqual((status, err), (0, ""))
                entries = [line for line in out.splitlines()[1:] if not line.startswith("  note:")]
                self.assertEqual([line.split("  ", 4)[-1] for line in entries], words)

    def test_extract_writes_each_kind(self):
        _, dib, emf, png, html, rtf, _ = self.sample_payloads("nt-formats.clp")
        # Pillow reads the CF_DIBV5 as the BMP file it is the body of.
        with Image.open(io.BytesIO(b"BM" + struct.pack("<IHHI", 14 + len(dib), 0, 0, 14 + 124) + dib)) as bmp:
            dib_pixels = list(bmp.convert("RGBA").getdata())
        self.assertEqual({a for _, _, _, a in dib_pixels}, {round(255 * y / 7) for y in range(8)})
        start, end = (int(re.search(rb"%s:(\d+)" % key, html).group(1)) for key in (b"StartHTML", b"EndHTML"))
        # clp.exe draws no SVG of a metafile.
        svg = (lambda name: {} if WINDOWS else {name: None})  # noqa: E731
        cases = [
            ("device-bitmap.clp", {"CF_BITMAP-0.png": self.device_bitmap_pixels(), "CF_PALETTE-1.gpl": None,
                                   "CF_METAFILEPICT-2.wmf": None, **svg("CF_METAFILEPICT-2.svg")}),
            ("nt-formats.clp", {"CF_DIBV5-1.png": dib_pixels, "CF_ENHMETAFILE-2.emf": emf,
                                **svg("CF_ENHMETAFILE-2.svg"),
                                "PNG-3.png": png, "HTML_Format-4.html": html[start:end],
                                "Rich_Text_Format-5.rtf": rtf.rstrip(b"\0"),
                                "CF_HDROP-6.txt": "C:\\Users\\Public\\Pictures\\picture.png\n"
                                                  "C:\\Users\\Public\\Documents\\caf\u00e9.txt\n".encode()}),
        ]
        for name, files in cases:
            with self.subTest(name):
                shutil.rmtree(self.dir / "out", ignore_errors=True)
                status, _, err = run_clp("extract", SAMPLES / name, "-o", self.dir / "out")
                self.assertEqual(status, 0, err)
                self.assertEqual(self.written(), sorted(files))
                for written, expected in files.items():
                    if isinstance(expected, list):
                        mode = "RGBA" if written.startswith("CF_DIBV5") else "RGB"
                        self.assertEqual(list(self.png(written).convert(mode).getdata()), expected, written)
                    elif expected is not None:
                        self.assertEqual((self.dir / "out" / written).read_bytes(), expected, written)

    def test_load_all_writes_every_picture(self):
        _, dib, _, png, _, _, _ = self.sample_payloads("nt-formats.clp")
        with Image.open(io.BytesIO(png)) as source:
            png_pixels = rgb_pixels(source.convert("RGB"))
        with Image.open(io.BytesIO(b"BM" + struct.pack("<IHHI", 14 + len(dib), 0, 0, 14 + 124) + dib)) as bmp:
            over_white = Image.alpha_composite(Image.new("RGBA", bmp.size, "white"), bmp.convert("RGBA"))
            dib_pixels = rgb_pixels(over_white.convert("RGB"))
        cases = [
            ("device-bitmap.clp", {"CF_BITMAP-0.png": self.device_bitmap_pixels(), "CF_METAFILEPICT-2.png": None}),
            ("nt-formats.clp", {"CF_DIBV5-1.png": dib_pixels, "CF_ENHMETAFILE-2.png": None, "PNG-3.png": png_pixels}),
        ]
        for name, files in cases:
            with self.subTest(name):
                shutil.rmtree(self.dir / "out", ignore_errors=True)
                status, _, err = run_clp("load", "--all", "-o", self.dir / "out", SAMPLES / name)
                self.assertEqual(status, 0, err)
                self.assertEqual(self.written(), sorted(files))
                for written, expected in files.items():
                    if expected is None:
                        # On Linux a Windows metafile is drawn at 0.72 of its window for now (its
                        # window taken as points): there only its size and colours are held.
                        placed = WINDOWS or not written.startswith("CF_METAFILEPICT")
                        self.assertMetafileDrawn(self.png(written).convert("RGB"), written, placed)
                        continue
                    got = rgb_pixels(self.png(written))
                    self.assertEqual(len(got), len(expected))
                    # Laying alpha over white may round a level either way.
                    self.assertLessEqual(max(abs(a - b) for p, q in zip(got, expected) for a, b in zip(p, q)), 1,
                                         written)

    def assertMetafileDrawn(self, image, name, placed):
        """The samples' drawing of a 200 x 100 window, at the size its entry states (192 x 96
        pixels of METAFILEPICT extents, the 200 x 100 of the enhanced metafile's frame): an
        orange rectangle from (10, 10) to (110, 90), a blue triangle (130, 90), (190, 90),
        (160, 10), white elsewhere."""
        width, height = image.size
        self.assertIn(image.size, [(192, 96), (200, 100)], name)
        at = lambda x, y: image.getpixel((x * width // 200, y * height // 100))  # noqa: E731
        points = [((20, 80), (255, 140, 0)), ((160, 70), (0, 0, 255)), ((195, 5), (255, 255, 255)),
                  ((120, 50), (255, 255, 255)), ((100, 95), (255, 255, 255))]
        for (x, y), colour in points if placed else []:
            self.assertLessEqual(max(abs(a - b) for a, b in zip(at(x, y), colour)), 16, (name, x, y, at(x, y)))
        colours = set(image.getdata())
        for colour in (255, 140, 0), (0, 0, 255), (255, 255, 255):
            self.assertIn(colour, colours, name)


class DamageTest(ExtractTest):
    def test_entries_that_do_not_fit_are_skipped_with_the_reason(self):
        rows = [[b"\xFF\xFF"]] * 4
        # (label, entry, file kind, what stderr says)
        cases = [
            ("a record shorter than 14 bytes", Entry(CF_BITMAP, b"\0" * 8), WINDOWS3,
             "end inside the 14-byte bitmap record"),
            ("an NT record shorter than 14 bytes", Entry(CF_BITMAP, b"\0" * 8), NT,
             "end inside the 14-byte bitmap record"),
            ("an empty payload", Entry(CF_DIBV5, b""), WINDOWS3, "hold no bitmap header"),
            ("more rows than bytes", Entry(CF_BITMAP, device_bitmap(16, 40, 1, 1, rows)), WINDOWS3,
             "end before the 40 rows"),
            ("rows shorter than the width", Entry(CF_BITMAP, device_bitmap(64, 4, 1, 1, rows)), WINDOWS3,
             "shorter than 64 pixels of 1 bits"),
            ("three planes", Entry(CF_BITMAP, device_bitmap(8, 1, 3, 1, [[b"\0\0"] * 3])), WINDOWS3,
             "3 planes of 1 bits"),
            ("a huge width", Entry(CF_BITMAP, device_bitmap(32767, 32767, 1, 8, [[b"\0" * 2]], width_bytes=0)),
             WINDOWS3, "shorter than 32767 pixels"),
            ("an NT length of neither layout", Entry(CF_BITMAP, device_bitmap(16, 4, 1, 1, rows) + b"\0"), NT,
             "are neither a 24-byte bitmap record"),
            ("a palette of more colours than bytes", Entry(CF_PALETTE, struct.pack("<HH", 0x300, 500) + bytes(40)),
             WINDOWS3, "end before its 500 colours do"),
            ("names past the payload", Entry(CF_HDROP, struct.pack("<IiiII", 4000, 0, 0, 0, 1)), WINDOWS3,
             "its list of names begins at 4000"),
            ("32-bit rows cut short", Entry(CF_DIBV5, dib32(2, 2, [[(0, 0, 0, 0)] * 2] * 2, 124, 3, 0xFF)[:-4]),
             WINDOWS3, "end before its 2 rows do"),
            ("a PNG that is none", Entry(0xC100, b"GIF89a...", name="PNG"), WINDOWS3,
             "its bytes do not begin as a PNG file does"),
            ("a payload past the end", Entry(CF_PALETTE, b"", length=4000), WINDOWS3, "runs past the end of the file"),
        ]
        good = Entry(CF_TEXT, b"kept\0")
        for label, entry, file_id, reason in cases:
            with self.subTest(label):
                status, _, err = self.extract([good, entry], "-f", file_id=file_id)
                self.assertEqual(status, 1, err)
                self.assertIn("clp: x.clp (entry 1): ", err)
                self.assertIn(reason, err)
                self.assertTrue(err.endswith("clp: 1 file: 0 written, 1 failed\n"), err)
                # The sound entry is written all the same, the skipped one not at all.
                self.assertEqual(self.written(), ["CF_TEXT-0.txt"])

    def test_a_file_with_nothing_to_extract_fails_and_leaves_nothing(self):
        cases = [
            ("nothing extract reads", clipboard_file([Entry(0x2A0, b"p"), Entry(CF_LOCALE, b"\x09\x04\0\0")]),
             "holds no entry that clp extracts"),
            ("no clipboard file", b"GIF89a not a clipboard", "not a clipboard file"),
        ]
        for label, data, reason in cases:
            with self.subTest(label):
                (self.dir / "x.clp").write_bytes(data)
                status, _, err = run_clp("extract", "x.clp", "-o", "out", cwd=self.dir)
                self.assertEqual(status, 1)
                self.assertIn(reason, err)
                self.assertOnlyFiles("x.clp")


class BatchTest(ExtractTest):
    def test_several_inputs_each_into_a_folder_of_its_stem(self):
        (self.dir / "a.clp").write_bytes(clipboard_file([Entry(CF_TEXT, b"a\0")]))
        (self.dir / "b.CLP").write_bytes(clipboard_file([Entry(CF_UNICODETEXT, "b\0".encode("utf-16-le"))], NT))
        (self.dir / "bad.clp").write_bytes(b"nothing")
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs):
                status, _, err = run_clp("extract", "--jobs", jobs, "-f", "a.clp", "b.CLP", "bad.clp", "-o", "out",
                                         cwd=self.dir)
                self.assertEqual(status, 1)
                self.assertTrue(err.endswith("clp: 3 files: 2 written, 1 failed\n"), err)
                self.assertEqual(sorted(str(p.relative_to(self.dir / "out")).replace("\\", "/")
                                        for p in (self.dir / "out").rglob("*")),
                                 ["a", "a/CF_TEXT-0.txt", "b", "b/CF_UNICODETEXT-0.txt"])

    def test_raw_writes_every_payload_as_stored(self):
        # An empty entry of a format with no reader (CF_SYLK) is written as stored too.
        entries = [Entry(CF_TEXT, b"t\r\n\0x"), Entry(0x2A0, b"\x00\xffprivate"), Entry(4, b""),
                   Entry(CF_LOCALE, struct.pack("<I", 0x409))]
        status, _, err = self.extract(entries, "--raw")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.written(), ["CF_LOCALE-3.bin", "CF_PRIVATEFIRST+160-1.bin", "CF_SYLK-2.bin",
                                          "CF_TEXT-0.bin", "CF_TEXT-0.txt"])
        for entry, name in zip(entries, ["CF_TEXT-0", "CF_PRIVATEFIRST+160-1", "CF_SYLK-2", "CF_LOCALE-3"]):
            self.assertEqual((self.dir / "out" / f"{name}.bin").read_bytes(), entry.payload)

    def test_stored_names_become_safe_file_names_and_are_shown_escaped(self):
        name = "\x1b[31m/../PNG\x07"
        status, _, err = self.extract([Entry(0xC100, b"payload", name=name), Entry(0xC101, b"no", name="GIF")],
                                      "--raw")
        self.assertEqual(status, 1)
        self.assertEqual(self.written(), ["GIF-1.bin", "__31m_.._PNG_-0.bin"])
        self.assertIn("clp: x.clp (entry 1): skipped: its bytes do not begin as a GIF file does", err)
        self.assertOnlyFiles("out", "x.clp")
        for control in ("\x1b", "\x07"):
            self.assertNotIn(control, err)

    def test_existing_outputs_are_replaced_only_with_force(self):
        entries = [Entry(CF_TEXT, b"new\0"), Entry(CF_PALETTE, log_palette([(1, 2, 3)]))]
        (self.dir / "out").mkdir()
        (self.dir / "out" / "CF_TEXT-0.txt").write_text("old")
        status, _, err = self.extract(entries, fresh=False)
        self.assertEqual(status, 1)
        self.assertIn("CF_TEXT-0.txt", err)
        self.assertEqual((self.dir / "out" / "CF_TEXT-0.txt").read_text(), "old")
        self.assertEqual(self.written(), ["CF_PALETTE-1.gpl", "CF_TEXT-0.txt"])
        status, _, err = self.extract(entries, "-f", fresh=False)
        self.assertEqual((status, err), (0, "clp: 1 file: 1 written, 0 failed\n"))
        self.assertEqual((self.dir / "out" / "CF_TEXT-0.txt").read_text(), "new")

    def test_quiet_and_verbose(self):
        entries = [Entry(CF_TEXT, b"t\0"), Entry(CF_BITMAP, device_bitmap(4, 1, 1, 8, [[bytes(4)]]))]
        status, out, err = self.extract(entries, "-q")
        self.assertEqual((status, out, err), (0, "", ""))
        status, _, err = self.extract(entries, "-v", "-f")
        self.assertEqual(status, 0)
        for line in ("clp: x.clp (entry 0) -> out/CF_TEXT-0.txt", "clp: x.clp (entry 1) -> out/CF_BITMAP-1.png",
                     "clp: x.clp -> out", "clp: 1 file: 1 written, 0 failed"):
            self.assertIn(line, err)

    def test_wrong_command_lines(self):
        (self.dir / "x.clp").write_bytes(clipboard_file([Entry(CF_TEXT, b"t\0")]))
        (self.dir / "file").write_text("")
        for args in (["x.clp"], ["-o", "out"], ["-", "-o", "out"], ["x.clp", "-o", "file"], ["--entry", "0", "x.clp",
                     "-o", "out"], ["x.clp", "-o", "out", "-q", "-v"], ["--jobs", "0", "x.clp", "-o", "out"]):
            with self.subTest(args=args):
                status, out, err = run_clp("extract", *args, cwd=self.dir)
                self.assertEqual((status, out), (2, ""), err)
                self.assertOnlyFiles("file", "x.clp")


if __name__ == "__main__":
    unittest.main()
