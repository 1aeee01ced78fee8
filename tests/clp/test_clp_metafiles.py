"""clp load --entry N of metafile entries: CF_METAFILEPICT and CF_ENHMETAFILE (and their
display forms) drawn as PNG at the size they state, written as .wmf with a placeable header
or .emf as stored, and drawn as SVG. Metafiles are written record by record from their
layouts (metafile_records), pictures judged by Pillow, SVG by Python's XML parser, and the
.wmf and .emf by Pillow's reader of their headers."""
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import metafile_records as mf
from clipboard_layouts import CF_DIB, NT, NT2, WINDOWS3, Entry, clipboard_file
from test_clp import WINDOWS, ToolTest, run_clp, tool_command

from PIL import Image

SVG = "{http://www.w3.org/2000/svg}"
RED, BLUE, GREEN, WHITE = (255, 0, 0), (0, 0, 255), (0, 160, 0), (255, 255, 255)

# 200 x 100 pixels at 96 dpi, in 0.01 mm.
WIDTH_200, HEIGHT_100 = 5292, 2646


def tiny_dib():
    return struct.pack("<IiiHHIIiiII", 40, 1, 1, 1, 24, 0, 4, 0, 0, 0, 0) + b"\0\0\xff\0"


def wmf_entry(format_id=mf.CF_METAFILEPICT, file_id=WINDOWS3, x_ext=WIDTH_200, y_ext=HEIGHT_100, metafile=None,
              text="clp"):
    nt = file_id != WINDOWS3
    payload = mf.metafile_pict(metafile or mf.shapes_wmf(text), x_ext=x_ext, y_ext=y_ext, nt=nt)
    return clipboard_file([Entry(CF_DIB, tiny_dib()), Entry(format_id, payload)], file_id=file_id)


def emf_entry(format_id=mf.CF_ENHMETAFILE, file_id=WINDOWS3, metafile=None):
    return clipboard_file([Entry(CF_DIB, tiny_dib()), Entry(format_id, metafile or mf.shapes_emf())],
                          file_id=file_id)


class MetafileTest(ToolTest):
    def load(self, data, output, *options):
        (self.dir / "in.clp").write_bytes(data)
        return run_clp("load", "--force", "--entry", "1", *options, "in.clp", output, cwd=self.dir)

    def assertShapes(self, image, scale=1):
        """The shapes of shapes_wmf/shapes_emf, their insides where every drawer agrees."""
        at = lambda x, y: image.getpixel((x * scale, y * scale))
        self.assertEqual(at(50, 35), RED)
        self.assertEqual(at(150, 35), BLUE)
        self.assertEqual(at(150, 5), WHITE)   # outside the ellipse, inside its box
        self.assertEqual(at(195, 95), WHITE)
        r, g, b = at(100, 85)
        self.assertTrue(g > r + 50 and g > b + 50, f"the line is not green at its middle: {(r, g, b)}")


class DrawTest(MetafileTest):
    # (what, file, output size): each kind of entry in each kind of file, at the size its
    # METAFILEPICT extents or frame state, else at its window's bounds.
    CASES = [
        ("METAFILEPICT, 0xC350", wmf_entry(), (200, 100)),
        ("METAFILEPICT, 0xC351 (32-bit fields)", wmf_entry(file_id=NT), (200, 100)),
        ("DSPMETAFILEPICT, 0xC352", wmf_entry(mf.CF_DSPMETAFILEPICT, file_id=NT2), (200, 100)),
        ("METAFILEPICT at twice its window", wmf_entry(x_ext=2 * WIDTH_200, y_ext=2 * HEIGHT_100), (400, 200)),
        ("METAFILEPICT without extents: the window's bounds", wmf_entry(x_ext=0, y_ext=0), (200, 100)),
        ("METAFILEPICT with negative extents (aspect only)", wmf_entry(x_ext=-1, y_ext=-2), (200, 100)),
        ("ENHMETAFILE, 0xC350", emf_entry(), (200, 100)),
        ("DSPENHMETAFILE, 0xC351", emf_entry(mf.CF_DSPENHMETAFILE, file_id=NT), (200, 100)),
        ("ENHMETAFILE with text and a bitmap record",
         emf_entry(metafile=mf.shapes_emf([mf.emf_text(20, 62, "clp"), mf.emf_stretch_dib(120, 4)])), (200, 100)),
    ]

    def test_each_kind_is_drawn_at_its_stated_size(self):
        for what, data, size in self.CASES:
            with self.subTest(what):
                status, _, err = self.load(data, "out.png")
                self.assertEqual(status, 0, err)
                with Image.open(self.dir / "out.png") as image:
                    self.assertEqual(image.size, size)
                    self.assertShapes(image.convert("RGB"), scale=size[0] // 200)

    def test_bmp_too(self):
        status, _, err = self.load(wmf_entry(), "out.bmp")
        self.assertEqual(status, 0, err)
        with Image.open(self.dir / "out.bmp") as image:
            self.assertEqual((image.format, image.size), ("BMP", (200, 100)))
            self.assertShapes(image.convert("RGB"))

    def test_plain_load_still_takes_the_first_bitmap(self):
        (self.dir / "in.clp").write_bytes(wmf_entry())
        status, _, err = run_clp("load", "in.clp", "out.png", cwd=self.dir)
        self.assertEqual(status, 0, err)
        with Image.open(self.dir / "out.png") as image:
            self.assertEqual(image.size, (1, 1))


class FileTest(MetafileTest):
    def test_wmf_gets_a_placeable_header_from_the_window(self):
        # (what, entry, bounds, units an inch): the window's bounds at the resolution that
        # makes them the stated size, or at 96 dpi without one; no window: the extents.
        no_window = mf.windows_metafile([mf.wmf_brush(RED), mf.wmf_select(0), mf.wmf_rectangle(0, 0, 50, 50)])
        offset_window = mf.windows_metafile([mf.wmf_record(0x0103, mf.MM_ANISOTROPIC),
                                             mf.wmf_window(-100, 40, 400, -200), mf.wmf_rectangle(0, 0, 50, 50)])
        cases = [
            ("window at 96 dpi", wmf_entry(), (0, 0, 200, 100), 96),
            ("window at twice the size", wmf_entry(x_ext=2 * WIDTH_200, y_ext=2 * HEIGHT_100), (0, 0, 200, 100), 48),
            ("window, no extents", wmf_entry(x_ext=0, y_ext=0), (0, 0, 200, 100), 96),
            ("window offset and flipped", wmf_entry(metafile=offset_window, x_ext=2540, y_ext=1270),
             (-100, -160, 300, 40), 400),
            ("no window: the extents in 0.01 mm", wmf_entry(metafile=no_window, x_ext=2540, y_ext=1270),
             (0, 0, 2540, 1270), 2540),
        ]
        for what, data, bounds, inch in cases:
            with self.subTest(what):
                status, _, err = self.load(data, "out.wmf")
                self.assertEqual(status, 0, err)
                written = (self.dir / "out.wmf").read_bytes()
                key, handle, *box, units, reserved, checksum = struct.unpack_from("<IH4hHIH", written)
                self.assertEqual((key, handle, tuple(box), units, reserved), (0x9AC6CDD7, 0, bounds, inch, 0))
                words = struct.unpack_from("<10H", written)
                xor = 0
                for w in words:
                    xor ^= w
                self.assertEqual(checksum, xor)
                stored = (self.dir / "in.clp").read_bytes()
                self.assertTrue(stored.endswith(written[22:]), "the metafile is not written as stored")
                # Pillow reads the header as other programs do: the size at 72 points an inch.
                with Image.open(self.dir / "out.wmf") as image:
                    self.assertEqual(image.format, "WMF")
                    self.assertEqual(image.size, ((bounds[2] - bounds[0]) * 72 // inch,
                                                  (bounds[3] - bounds[1]) * 72 // inch))

    def test_emf_is_written_as_stored(self):
        status, _, err = self.load(emf_entry(), "out.emf")
        self.assertEqual(status, 0, err)
        self.assertEqual((self.dir / "out.emf").read_bytes(), mf.shapes_emf())
        with Image.open(self.dir / "out.emf") as image:
            self.assertEqual(image.info["wmf_bbox"], (0, 0, 199, 99))

    def test_standard_output_takes_the_form_format_names(self):
        (self.dir / "in.clp").write_bytes(emf_entry())
        done = subprocess.run(tool_command("load", "--entry", "1", "--format", "emf", "in.clp", "-"),
                              capture_output=True, cwd=self.dir, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, mf.shapes_emf())

    def test_bytes_past_the_stated_size_are_not_the_metafile(self):
        status, _, err = self.load(wmf_entry(metafile=mf.shapes_wmf() + b"trailing"), "out.wmf")
        self.assertEqual(status, 0, err)
        self.assertEqual((self.dir / "out.wmf").read_bytes()[22:], mf.shapes_wmf())


# clp.exe has no library that draws SVG: it says so, exit 1, and writes nothing.
SVG_IS_WRITTEN = not WINDOWS


class SvgTest(MetafileTest):
    def svg_of(self, data):
        status, _, err = self.load(data, "out.svg")
        if not SVG_IS_WRITTEN:
            self.assertEqual(status, 1)
            self.assertIn("draws no SVG", err)
            self.assertOnlyFiles("in.clp")
            return None
        self.assertEqual(status, 0, err)
        return (self.dir / "out.svg").read_text(encoding="utf-8")

    def assertStandsAlone(self, text):
        self.assertNotIn("<!DOCTYPE", text)
        root = ElementTree.fromstring(text)
        self.assertEqual(root.tag, SVG + "svg")
        for element in root.iter():
            self.assertNotIn("script", element.tag.lower())
            for name, value in element.attrib.items():
                self.assertFalse(name.lower().startswith("on"), name)
                if name.endswith("href"):
                    self.assertTrue(value.startswith(("#", "data:")), value)
                self.assertNotIn("http:", value.replace(SVG, ""))
        return root

    def test_both_kinds_stand_alone(self):
        for what, data in [("Windows metafile", wmf_entry()), ("enhanced metafile", emf_entry())]:
            with self.subTest(what):
                text = self.svg_of(data)
                if text is None:
                    continue
                root = self.assertStandsAlone(text)
                self.assertTrue(root.iter(SVG + "rect"), "no rectangle drawn")
                self.assertEqual([e.tag for e in root.iter() if e.tag == SVG + "ellipse"], [SVG + "ellipse"])

    def test_text_of_the_metafile_is_escaped(self):
        # Markup in a text record stays text: the document parses, and says it back.
        text = self.svg_of(wmf_entry(text="</text><script>alert(1)</script> & \xe9"))
        if text is None:
            return
        root = self.assertStandsAlone(text)
        said = ["".join(e.itertext()) for e in root.iter(SVG + "text")]
        self.assertEqual(said, ["</text><script>alert(1)</script> & \u00e9"])


# --- Where a Windows metafile's figures land --------------------------------------------
# A window (origin, extent) maps onto the picture as GDI plays a METAFILEPICT: in the
# metafile's own map mode, else MM_ANISOTROPIC with the stated size as viewport; a viewport
# the metafile sets is in pixels; MM_ISOTROPIC keeps the window's aspect from the corner;
# MM_TEXT is a pixel a unit. With no window the logical units are the METAFILEPICT's 0.01 mm.

def to_picture(point, mode, window, viewport, size):
    (left, top, width, height), (x, y) = window, point
    if mode == mf.MM_TEXT:
        return x - left, y - top
    sx, sy = (viewport or size)[0] / width, (viewport or size)[1] / height
    if mode == MM_ISOTROPIC:
        sx = sy = min(abs(sx), abs(sy))
    return (x - left) * sx, (y - top) * sy


def mapped_wmf(mode, window, viewport, figures):
    records = [mf.wmf_record(0x0103, mode)] if mode is not None else []
    if window is not None:
        records.append(mf.wmf_window(*window))
    if viewport is not None:
        records.append(mf.wmf_record(0x020E, viewport[1], viewport[0]))
    return mf.windows_metafile(records + [mf.wmf_pen((0, 0, 0), style=5), mf.wmf_select(0), *figures])


MM_ISOTROPIC = 7
HIMETRIC_PX = 2540 / 96


class LayoutTest(MetafileTest):
    # (what, map mode set by the metafile (None: the player's), window, its own viewport,
    # the stated size in pixels, the red rectangle in logical units, drawn by clp.exe).
    # GDI under Wine draws nothing of a metafile that sets MM_ISOTROPIC itself, nor of one
    # with no window (its window extent stays 1 x 1): those cases are judged on Linux only.
    RECTANGLES = [
        ("no map mode, window larger than the stated size", None, (0, 0, 200, 100), None, (192, 96),
         (10, 10, 110, 90), True),
        ("window origin not zero", mf.MM_ANISOTROPIC, (50, 20, 200, 100), None, (200, 100), (70, 30, 190, 100), True),
        ("window smaller than the stated size", mf.MM_ANISOTROPIC, (0, 0, 100, 50), None, (400, 200),
         (10, 5, 60, 40), True),
        ("a viewport of its own", mf.MM_ANISOTROPIC, (0, 0, 200, 100), (120, 60), (200, 100), (20, 20, 180, 80), True),
        ("isotropic: the window's aspect kept", MM_ISOTROPIC, (0, 0, 200, 100), None, (200, 200),
         (20, 20, 180, 80), False),
        ("MM_TEXT, a pixel a unit from the window's origin", mf.MM_TEXT, (50, 20, 200, 100), None, (200, 100),
         (60, 30, 160, 90), True),
        ("no window: the extents' 0.01 mm", mf.MM_ANISOTROPIC, None, None, (96, 48), (254, 254, 2032, 1016), False),
    ]

    def drawings(self, data, both):
        """The PNG the tool writes, and on Linux its SVG rendered by rsvg-convert."""
        status, _, err = self.load(data, "out.png")
        self.assertEqual(status, 0, err)
        with Image.open(self.dir / "out.png") as image:
            yield "png", image.convert("RGB")
        if not SVG_IS_WRITTEN or not both:
            return
        status, _, err = self.load(data, "out.svg")
        self.assertEqual(status, 0, err)
        subprocess.run(["rsvg-convert", "-b", "white", "-o", str(self.dir / "svg.png"), str(self.dir / "out.svg")],
                       check=True, timeout=60)
        with Image.open(self.dir / "svg.png") as image:
            yield "svg", image.convert("RGB")

    def test_rectangles_land_where_the_window_maps_them(self):
        for what, mode, window, viewport, size, rect, on_windows in self.RECTANGLES:
            if WINDOWS and not on_windows:
                continue
            layout_window = window or (0, 0, size[0] * HIMETRIC_PX, size[1] * HIMETRIC_PX)
            left, top = to_picture(rect[:2], mode, layout_window, viewport, size)
            right, bottom = to_picture(rect[2:], mode, layout_window, viewport, size)
            metafile = mapped_wmf(mode, window, viewport,
                                  [mf.wmf_brush(RED), mf.wmf_select(1), mf.wmf_rectangle(*rect)])
            data = wmf_entry(metafile=metafile, x_ext=round(size[0] * HIMETRIC_PX), y_ext=round(size[1] * HIMETRIC_PX))
            for form, image in self.drawings(data, True):
                with self.subTest(what, form=form):
                    self.assertEqual(image.size, size)
                    mx, my = int((left + right) / 2), int((top + bottom) / 2)
                    # GDI leaves the last logical unit of a rectangle drawn without a pen
                    # unfilled, to its right and below.
                    unit_x, unit_y = (right - left) / (rect[2] - rect[0]), (bottom - top) / (rect[3] - rect[1])
                    for name, x, y, inside in [
                            ("left", left + 3, my, True), ("right", right - unit_x - 3, my, True),
                            ("top", mx, top + 3, True), ("bottom", mx, bottom - unit_y - 3, True),
                            ("left", left - 3, my, False), ("right", right + 3, my, False),
                            ("top", mx, top - 3, False), ("bottom", mx, bottom + 3, False)]:
                        at = (int(x), int(y))
                        if not (0 <= at[0] < size[0] and 0 <= at[1] < size[1]):
                            continue
                        self.assertEqual(image.getpixel(at), RED if inside else WHITE,
                                         f"{'inside' if inside else 'outside'} its {name} edge at {at}")

    def test_a_polygon_lands_where_the_window_maps_it(self):
        # A triangle of a 200 x 100 window drawn at 400 x 200: inside near each corner, and
        # outside beside its slanted sides.
        corners = [(20, 90), (180, 90), (100, 10)]
        polygon = mf.wmf_record(0x0324, 3, *[c for point in corners for c in point])
        metafile = mapped_wmf(None, (0, 0, 200, 100), None, [mf.wmf_brush(BLUE), mf.wmf_select(1), polygon])
        data = wmf_entry(metafile=metafile, x_ext=2 * WIDTH_200, y_ext=2 * HEIGHT_100)
        at = lambda x, y: to_picture((x, y), None, (0, 0, 200, 100), None, (400, 200))
        points = [(at(30, 87), BLUE), (at(170, 87), BLUE), (at(100, 15), BLUE), (at(100, 50), BLUE),
                  (at(50, 30), WHITE), (at(150, 30), WHITE), (at(100, 95), WHITE)]
        for form, image in self.drawings(data, True):
            for point, colour in points:
                with self.subTest(form=form, point=point):
                    self.assertEqual(image.getpixel((int(point[0]), int(point[1]))), colour)

    def test_text_starts_at_its_mapped_reference_point(self):
        # Text at (60, 30) of a 200 x 100 window drawn at 400 x 200: its ink begins right
        # of and below (120, 60), within a line of it, and nowhere else.
        metafile = mapped_wmf(None, (0, 0, 200, 100), None, [mf.wmf_text(60, 30, "Clip")])
        data = wmf_entry(metafile=metafile, x_ext=2 * WIDTH_200, y_ext=2 * HEIGHT_100)
        for form, image in self.drawings(data, True):
            with self.subTest(form=form):
                ink = [(x, y) for y in range(image.height) for x in range(image.width)
                       if sum(image.getpixel((x, y))) < 3 * 128]
                self.assertTrue(ink, "no text drawn")
                xs, ys = [x for x, _ in ink], [y for _, y in ink]
                self.assertGreaterEqual(min(xs), 120 - 2)
                self.assertLess(min(xs), 120 + 12)
                self.assertGreaterEqual(min(ys), 60 - 2)
                self.assertLess(max(ys), 60 + 60)


class ExtractTest(MetafileTest):
    def test_extract_writes_each_metafile_and_its_drawing(self):
        damaged = mf.enhanced_metafile([struct.pack("<II", 42, 4096)], (0, 0, 9, 9), (0, 0, 99, 99))
        data = clipboard_file([Entry(mf.CF_METAFILEPICT, mf.metafile_pict(mf.shapes_wmf(), x_ext=WIDTH_200,
                                                                          y_ext=HEIGHT_100)),
                               Entry(mf.CF_DSPENHMETAFILE, mf.shapes_emf()), Entry(mf.CF_ENHMETAFILE, damaged)])
        (self.dir / "in.clp").write_bytes(data)
        status, _, err = run_clp("extract", "in.clp", "-o", "out", cwd=self.dir)
        # The damaged entry fails the file, and is said; the others are written.
        self.assertEqual(status, 1)
        self.assertIn("in.clp (entry 2): skipped: damaged metafile: its record at byte 88 of 4096 bytes", err)
        files = ["CF_DSPENHMETAFILE-1.emf", "CF_METAFILEPICT-0.wmf"]
        if SVG_IS_WRITTEN:
            files += ["CF_DSPENHMETAFILE-1.svg", "CF_METAFILEPICT-0.svg"]
        out = self.dir / "out"
        self.assertEqual(sorted(p.name for p in out.iterdir()), sorted(files))
        self.assertEqual((out / "CF_DSPENHMETAFILE-1.emf").read_bytes(), mf.shapes_emf())
        self.assertEqual((out / "CF_METAFILEPICT-0.wmf").read_bytes()[22:], mf.shapes_wmf())
        with Image.open(out / "CF_METAFILEPICT-0.wmf") as image:
            self.assertEqual(image.size, (150, 75))  # 200 x 100 pixels at 96 dpi, in points
        for svg in [p for p in files if p.endswith(".svg")]:
            SvgTest.assertStandsAlone(self, (out / svg).read_text(encoding="utf-8"))


def damaged_wmf(**header):
    return mf.windows_metafile([mf.wmf_rectangle(0, 0, 10, 10)], **header)


def cut(data, size):
    return data[:size]


class DamageTest(MetafileTest):
    # (what, file, the words stderr names): every length and offset held against the entry,
    # the entry skipped with the reason, exit 1, nothing written.
    CASES = [
        ("METAFILEPICT cut short", clipboard_file([Entry(CF_DIB, tiny_dib()), Entry(mf.CF_METAFILEPICT, b"\x08\0\0")]),
         "end inside its 8-byte METAFILEPICT"),
        ("an NT METAFILEPICT of 16-bit fields",
         clipboard_file([Entry(CF_DIB, tiny_dib()), Entry(mf.CF_METAFILEPICT, b"\x08\0" + b"\0" * 10)], file_id=NT),
         "end inside its 16-byte METAFILEPICT"),
        ("no metafile header", wmf_entry(metafile=b"\x09\0\x01\0" + b"\0" * 30), "no Windows metafile header"),
        ("metafile larger than the entry", wmf_entry(metafile=damaged_wmf(size_words=4000)), "its header states 8000 bytes"),
        ("a record past the end", wmf_entry(metafile=damaged_wmf()[:-6] + struct.pack("<IH", 40, 0x0418)),
         "runs past its end"),
        ("a record of no words",
         wmf_entry(metafile=mf.windows_metafile([struct.pack("<IH", 0, 0x0418)])), "states 0 words"),
        ("a record above the largest", wmf_entry(metafile=damaged_wmf(max_record=3)),
         "larger than its header's largest record"),
        ("a largest record above the metafile", wmf_entry(metafile=damaged_wmf(max_record=0x40000000)),
         "its header's largest record of 1073741824 words is larger than its 38 bytes"),
        ("no end record within its stated size", wmf_entry(metafile=damaged_wmf(size_words=9 + 7)),
         "no end record within its 32 bytes"),
        ("no size at all", wmf_entry(metafile=damaged_wmf(), x_ext=0, y_ext=0), "states no size"),
        ("EMF header cut short", emf_entry(metafile=cut(mf.shapes_emf(), 60)), "88-byte enhanced metafile header"),
        ("EMF no signature", emf_entry(metafile=b"\x01\0\0\0" + b"\x58\0\0\0" + b"\0" * 120),
         "no enhanced metafile header"),
        ("EMF larger than the entry", emf_entry(metafile=mf.enhanced_metafile([], (0, 0, 9, 9), (0, 0, 99, 99),
                                                                             n_bytes=5000)),
         "its header states 5000 bytes"),
        ("EMF record past the end", emf_entry(metafile=mf.enhanced_metafile(
            [struct.pack("<II", 42, 4096)], (0, 0, 9, 9), (0, 0, 99, 99))), "runs past its end"),
        ("EMF record of odd size", emf_entry(metafile=mf.enhanced_metafile(
            [struct.pack("<II", 42, 10) + b"\0\0"], (0, 0, 9, 9), (0, 0, 99, 99))), "states 10 bytes"),
        ("EMF description outside its header", emf_entry(metafile=(lambda m: m[:60] + struct.pack("<II", 500, 88) +
                                                                   m[68:])(mf.shapes_emf())),
         "its description of 500 characters"),
        # libemf2svg reads a record's parts where their offsets say, as many as it says.
        ("EMF text past its record", emf_entry(metafile=mf.enhanced_metafile(
            [mf.emf_text(1, 1, "hi", count=4000)], (0, 0, 9, 9), (0, 0, 99, 99))),
         "of type 84 has 8000 bytes at byte 76"),
        ("EMF bitmap bits outside the record", emf_entry(metafile=mf.enhanced_metafile(
            [mf.emf_stretch_dib(bits_at=120, bits_size=4096)], (0, 0, 9, 9), (0, 0, 99, 99))),
         "of type 81 has 4096 bytes at byte 120"),
        # ...and a bitmap's header even when its stated size is 0, then the colours and rows it states.
        ("EMF bitmap bits without a header", emf_entry(metafile=mf.enhanced_metafile(
            [mf.emf_stretch_dib(bits_at=120, bits_size=4, info_size=0)], (0, 0, 9, 9), (0, 0, 99, 99))),
         "of type 81 has a bitmap header of 0 bytes"),
        ("EMF bitmap header's offset of no size", emf_entry(metafile=mf.enhanced_metafile(
            [mf.emf_stretch_dib(bits_at=0, bits_size=0, info_size=0)], (0, 0, 9, 9), (0, 0, 99, 99))),
         "of type 81 has a bitmap header of 0 bytes"),
        ("EMF bitmap rows past its bits", emf_entry(metafile=mf.enhanced_metafile(
            [mf.emf_stretch_dib(bits_at=120, bits_size=4, width=100, height=-100)], (0, 0, 9, 9), (0, 0, 99, 99))),
         "has a bitmap of 100 x -100 pixels in 4 bytes"),
        ("EMF bitmap colours past its header", emf_entry(metafile=mf.enhanced_metafile(
            [mf.emf_stretch_dib(bits_at=120, bits_size=4, bit_count=8)], (0, 0, 9, 9), (0, 0, 99, 99))),
         "has a colour table of 256 colours past its bitmap header's 40 bytes"),
        # ...and as many points and characters as a record's counts say.
        ("EMF points past their record", emf_entry(metafile=mf.enhanced_metafile(
            [mf.emf_record(4, struct.pack("<4iI4i", 0, 0, 9, 9, 1000, 0, 0, 9, 9))], (0, 0, 9, 9), (0, 0, 99, 99))),
         "of type 4 states 1000 points in 44 bytes"),
        ("EMF polygons of more points than stated", emf_entry(metafile=mf.enhanced_metafile(
            [mf.emf_record(91, struct.pack("<4iIII4h", 0, 0, 9, 9, 1, 2, 9, 0, 0, 9, 9))], (0, 0, 9, 9),
            (0, 0, 99, 99))),
         "has polygons of 9 points, more than its 2"),
        ("EMF small text past its record", emf_entry(metafile=mf.enhanced_metafile(
            [mf.emf_record(108, struct.pack("<iiIIIff", 1, 1, 500, 0x100, 1, 1.0, 1.0) + b"h\0i\0")],
            (0, 0, 9, 9), (0, 0, 99, 99))),
         "of type 108 states 500 characters in 40 bytes"),
        # libemf2svg reads a description of no stated length up to its NUL.
        ("EMF description of no length", emf_entry(metafile=(lambda m: m[:60] + struct.pack("<II", 0, 0x7F000000) +
                                                             m[68:])(mf.shapes_emf())),
         "its description of 0 characters at byte 2130706432"),
    ]

    def test_damage_is_said_and_nothing_written(self):
        for output in ("out.png", "out.svg"):
            for what, data, words in self.CASES:
                with self.subTest(what, output=output):
                    status, _, err = self.load(data, output)
                    self.assertEqual(status, 1, err)
                    self.assertIn("(entry 1, CF_", err)
                    self.assertIn("skipped: ", err)
                    self.assertIn(words, err)
                    self.assertOnlyFiles("in.clp")

    def test_a_payload_past_the_end_of_the_file(self):
        data = clipboard_file([Entry(CF_DIB, tiny_dib()), Entry(mf.CF_ENHMETAFILE, mf.shapes_emf(), length=9999)])
        status, _, err = self.load(data, "out.png")
        self.assertEqual(status, 1)
        self.assertIn("runs past the end of the file", err)
        self.assertOnlyFiles("in.clp")

    def test_forms_that_do_not_fit_the_entry(self):
        # (what, data, output, options, exit status, words).
        cases = [
            (".wmf of an enhanced metafile", emf_entry(), "out.wmf", [], 1, "write it as .emf, .svg, .png or .bmp"),
            (".emf of a Windows metafile", wmf_entry(), "out.emf", [], 1, "write it as .wmf, .svg, .png or .bmp"),
            (".svg of a bitmap", wmf_entry(), "out.svg", ["--entry", "0"], 1, "is no metafile entry"),
            (".svg without --entry", wmf_entry(), "out.svg", None, 2, "give --entry N"),
        ]
        for what, data, output, options, code, words in cases:
            with self.subTest(what):
                (self.dir / "in.clp").write_bytes(data)
                args = ["load", "in.clp", output] if options is None else \
                    ["load", *(options or ["--entry", "1"]), "in.clp", output]
                status, _, err = run_clp(*args, cwd=self.dir)
                self.assertEqual(status, code, err)
                self.assertIn(words, err)
                self.assertOnlyFiles("in.clp")


if __name__ == "__main__":
    unittest.main()
