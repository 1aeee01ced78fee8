#!/usr/bin/python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/<target>/ from the robustness
fixtures (written by a linux-i386 build's robustness_write_fixtures), samples/*.clp and the
BMP fixtures of other writers (tests/fixtures/bmp), wrapped as clipboard entries; for the
targets of the tool's own readers also Windows NT clipboard files of the same entries,
text in each code page, kernel bitmaps of every depth, PNG files of every colour type
and bit depth written by Pillow and ImageMagick, BMP files of the kinds the tool's own
reader adds (2-bit, embedded PNG and JPEG, damaged run-length streams), and JPEG, GIF,
TIFF and WebP files written by Pillow.

    fuzz/make-corpus.py BUILD_DIR

Each seed is the target's control bytes, all zero but the host bitmap's depth, followed
by the file (see the comment at the top of each fuzz_*.cpp for the layout)."""
import hashlib
import io
import json
import pathlib
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
sys.path.insert(0, str(ROOT / "tests" / "clp"))
from clipboard_layouts import CF_DIB, NT, NT2, WINDOWS3, Entry, clipboard_file as laid_out  # noqa: E402
import metafile_records as mf  # noqa: E402
# fuzz_load's depth table: index of each depth.
DEPTH_INDEX = {1: 0, 4: 1, 8: 2, 16: 3, 24: 4, 32: 7}


def entries(clp):
    """(formatId, dataLength, dataOffset) of each directory entry."""
    count = struct.unpack_from("<H", clp, 2)[0]
    return [struct.unpack_from("<HII", clp, 4 + 89 * i) for i in range(count)]


def header_layout(payload):
    """(header size, bit count, compression, colour count, palette entry size) of a packed DIB
    as the filter reads it: 12-byte core headers, short OS/2 headers, 40 bytes and more."""
    size = struct.unpack_from("<I", payload, 0)[0]
    if size == 12:
        bits = struct.unpack_from("<H", payload, 10)[0]
        return 12, bits, 0, {1: 2, 4: 16, 8: 256}.get(bits, 0), 3
    held = size if 16 <= size < 40 else 40
    header = payload[:held].ljust(40, b"\x00")
    bits, compression = struct.unpack_from("<HI", header, 14)
    clr_used = struct.unpack_from("<I", header, 32)[0] if held >= 36 else 0
    colours = clr_used & 0xFFFF if clr_used else {1: 2, 4: 16, 8: 256}.get(bits, 0)
    return (size if size >= 16 else 40), bits, compression, colours, 4


def first_depth(clp):
    for format_id, _, offset in entries(clp):
        if format_id == 1:
            return 1
        if format_id == 8:
            return header_layout(clp[offset:])[1]
    return 8


def bmp_files(clp):
    """Each bitmap entry wrapped as the load driver wraps a run-length one."""
    for format_id, length, offset in entries(clp):
        if format_id != 8:
            continue
        payload = clp[offset:offset + length]
        size, _, compression, colours, entry_size = header_layout(payload)
        off_bits = 14 + size + entry_size * colours + (12 if size == 40 and compression == 3 else 0)
        yield b"BM" + struct.pack("<IHHI", len(payload) + 14, 0, 0, off_bits) + payload


def rows_of(clp):
    """The 8-bit rows of uncompressed bitmap entries, for the RLE8 encoder."""
    for format_id, length, offset in entries(clp):
        if format_id != 8:
            continue
        size, bits, compression, colours, entry_size = header_layout(clp[offset:])
        if bits != 8 or compression != 0 or size < 40:
            continue
        width, height = struct.unpack_from("<ii", clp, offset + 4)
        stride = (width * 8 + 31) // 32 * 4
        start = offset + size + entry_size * colours
        for row in range(abs(height)):
            yield clp[start + row * stride:start + (row + 1) * stride]


def clipboard_file(dib):
    """A clipboard file of one CF_DIB entry holding `dib`, right behind the directory."""
    return laid_out([Entry(CF_DIB, dib, "DIB Bitmap")])


def foreign_files():
    """Every packed BMP fixture written by other writers, as a clipboard entry, with the
    BMP file itself; plus a top-down run-length one, which BMP readers refuse."""
    folder = ROOT / "tests" / "fixtures" / "bmp"
    manifest = json.loads((folder / "manifest.json").read_text())
    for item in manifest:
        if not item["packed"]:
            continue
        bmp = (folder / (item["name"] + ".bmp")).read_bytes()
        yield clipboard_file(bmp[14:]), bmp
        if item["compression"] in (1, 2) and not item["topDown"]:
            flipped = bytearray(bmp)
            struct.pack_into("<i", flipped, 22, -struct.unpack_from("<i", bmp, 22)[0])
            yield clipboard_file(bytes(flipped[14:])), bytes(flipped)


def as_nt(clp, file_id):
    """The same entries in a Windows NT file: 32-bit ids, UTF-16LE names."""
    laid = []
    for format_id, length, offset in entries(clp):
        laid.append(Entry(format_id, clp[offset:offset + length], name="DIB Bitmap" if format_id == 8 else ""))
    return laid_out(laid, file_id)


def text_payloads():
    """(format id, payload) of text that each code page's rules reach: line ends, NULs,
    undefined and graphic bytes, surrogate pairs, lone surrogates and a trailing odd byte."""
    yield 1, "caf\u00e9 \u20ac5\r\nline 2\r\r\n\n".encode("cp1252") + b"\x81\x8d\x8f\x90\x9d\x00after"
    yield 1, bytes(range(1, 256))
    yield 7, bytes(range(1, 256))
    yield 7, "\u2554\u2550\u2557 box\r\n".encode("cp437") + b"\x00"
    yield 13, "caf\u00e9 \U0001F600\r\nline\u0000tail".encode("utf-16-le")
    yield 13, b"\x3d\xd8" + b"A\x00" + b"\x00\xdc" + b"\x3d\xd8\x00\xde" + b"\r\x00\n\x00"
    yield 13, "odd".encode("utf-16-le") + b"\x41"
    yield 0x81, b"display text\r\n"


def kernel_bitmaps():
    """Each depth both ways up, with and without masks: 5-6-5, alpha 8-8-8-8, and masks
    that overlap, skip bits or are empty."""
    masks = [(0xF800, 0x07E0, 0x001F, 0), (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000),
             (0x0000FF0F, 0x00FF0000, 0, 0x80000001)]
    pixels = bytes((i * 37 + 11) % 256 for i in range(96)) + b"\x00" * 8 + b"\xff" * 8
    for depth in range(6):
        bits = (1, 4, 8, 16, 24, 32)[depth]
        palette = bytes((i * 13) % 256 for i in range(4 << bits)) if bits <= 8 else b""
        for flags in range(4):
            for mask in masks if flags & 2 else masks[:1]:
                head = bytes([depth, flags, 6, 4]) + struct.pack("<IIII", *mask)
                yield b"\x00\x00" + head + palette + pixels
    for depth in (6, 7):  # records the kernel never made
        yield b"\x00\x00" + bytes([depth, 0, 3, 3])
    yield b"\x01\x00" + bytes([2, 1, 64, 32])  # the round trip's allocation failing


def png_files():
    """Small PNGs of every colour type and bit depth, palette transparency, 16 bits and
    interlacing, from Pillow and ImageMagick."""
    from PIL import Image
    base = Image.new("RGBA", (7, 5))
    base.putdata([((x * 40) % 256, (y * 60) % 256, (x * y * 9) % 256, (x * 36 + y * 20) % 256)
                  for y in range(5) for x in range(7)])
    for mode in ("1", "L", "LA", "P", "RGB", "RGBA", "I;16"):
        picture = base.convert("RGBA" if mode == "I;16" else mode)
        if mode == "I;16":
            picture = base.convert("L").point(lambda v: v * 257, "I").convert("I;16")
        out = io.BytesIO()
        extra = {"transparency": 3} if mode == "P" else {}
        picture.save(out, "PNG", **extra)
        yield out.getvalue()
    with tempfile.TemporaryDirectory() as folder:
        source = pathlib.Path(folder) / "source.png"
        base.save(source)
        for options in (["-depth", "16", "PNG64:"], ["-depth", "16", "-interlace", "PNG", "PNG48:"],
                        ["-interlace", "PNG", "PNG32:"], ["-colors", "4", "-interlace", "PNG", "PNG8:"],
                        ["-colorspace", "Gray", "-depth", "2", "PNG:"], ["-colorspace", "Gray", "-depth", "16", "-interlace", "PNG", "PNG:"]):
            target = pathlib.Path(folder) / "out.png"
            # No date chunks, so that the same seeds come out every time.
            subprocess.run(["convert", str(source), "-define", "png:exclude-chunks=date,time"] + options[:-1]
                           + [options[-1] + str(target)], check=True)
            yield target.read_bytes()


def gradient(mode, size=(9, 6)):
    """A small picture of distinct colours in `mode`, from Pillow."""
    from PIL import Image
    width, height = size
    base = Image.new("RGBA", size)
    base.putdata([((x * 29) % 256, (y * 43) % 256, (x * y * 7) % 256, 255 if (x + y) % 3 else (x * 30) % 256)
                  for y in range(height) for x in range(width)])
    return base.convert(mode)


def picture_files():
    """Small JPEG, GIF (animated too), TIFF (several pages too) and WebP (animated too)
    files, written by Pillow, for the reader that picks by content."""
    from PIL import Image

    def saved(picture, kind, **options):
        out = io.BytesIO()
        picture.save(out, kind, **options)
        return out.getvalue()

    for mode, options in (("RGB", {}), ("RGB", {"progressive": True}), ("L", {}), ("CMYK", {}),
                          ("RGB", {"subsampling": 0, "quality": 95})):
        yield saved(gradient(mode), "JPEG", **options)
    yield saved(gradient("P"), "GIF")
    yield saved(gradient("P"), "GIF", transparency=2, interlace=True)
    frames = [gradient("RGB").rotate(90 * i, expand=True).resize((9, 6)).convert("P") for i in range(3)]
    yield saved(frames[0], "GIF", save_all=True, append_images=frames[1:], duration=50, loop=0, disposal=2)
    for mode, options in (("RGB", {}), ("RGB", {"compression": "tiff_lzw"}), ("P", {}), ("L", {"compression": "packbits"}),
                          ("RGBA", {"compression": "tiff_adobe_deflate"}), ("1", {"compression": "group4"}),
                          ("CMYK", {})):
        yield saved(gradient(mode), "TIFF", **options)
    yield saved(gradient("RGB"), "TIFF", save_all=True, append_images=[gradient("L")])
    yield saved(gradient("RGB"), "WEBP", quality=80)
    yield saved(gradient("RGBA"), "WEBP", lossless=True)
    yield saved(gradient("RGBA"), "WEBP", quality=60)
    webp_frames = [gradient("RGBA").rotate(180 * i) for i in range(2)]
    yield saved(webp_frames[0], "WEBP", save_all=True, append_images=webp_frames[1:], duration=40, lossless=True)


def bmp_of(header, palette, pixels):
    """A BMP file of a 40-byte header, its colour table and its pixel data."""
    off_bits = 14 + len(header) + len(palette)
    return b"BM" + struct.pack("<IHHI", off_bits + len(pixels), 0, 0, off_bits) + header + palette + pixels


def bmp_inputs():
    """BMP files the tool's reader takes beyond the host's decoder: 2-bit indexes, an
    embedded PNG and JPEG, and damaged run-length streams (a run past the row, data cut
    short, a jump past the picture)."""
    def info(width, height, bits, compression, size_image=0, colours=0):
        return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, size_image, 2835, 2835, colours, 0)
    palette4 = b"".join(struct.pack("<BBBB", 60 * i, 255 - 50 * i, 90, 0) for i in range(4))
    rows = bytes([0b00011011, 0b11100100, 0]) + b"\x00" + bytes([0b01010101, 0b10101010, 0b11000000, 0])
    yield bmp_of(info(9, 2, 2, 0), palette4, rows)
    yield bmp_of(info(9, -2, 2, 0, colours=3), palette4[:12], rows)
    for kind, compression in (("PNG", 5), ("JPEG", 4)):
        out = io.BytesIO()
        gradient("RGB").save(out, kind)
        inner = out.getvalue()
        yield bmp_of(info(9, 6, 0, compression, len(inner)), b"", inner)
    palette8 = b"".join(struct.pack("<BBBB", i, 255 - i, i // 2, 0) for i in range(256))
    for codes in (b"\x04\x07\x00\x00\x0a\x09\x00\x01",      # the second row's run leaves it
                  b"\x04\x07\x00\x00\x04\x08",                 # the data ends before the last row
                  b"\x04\x07\x00\x02\x00\x09\x00\x01"):      # a jump leaves the picture
        yield bmp_of(info(4, 3, 8, 1, len(codes)), palette8, codes)


def damaged_colour_counts(clp):
    """The file with the first 1- to 8-bit entry's biClrUsed above its 2^bits table, at the
    counts that once wrapped to 0 or below; nothing when it has no such entry."""
    for format_id, _, offset in entries(clp):
        if format_id != 8 or struct.unpack_from("<I", clp, offset)[0] not in (40, 108, 124):
            continue
        bits = struct.unpack_from("<H", clp, offset + 14)[0]
        if not 1 <= bits <= 8:
            continue
        for count in ((1 << bits) + 1, 65536, 0xFFFFFFFF):
            damaged = bytearray(clp)
            struct.pack_into("<I", damaged, offset + 32, count)
            yield bytes(damaged)
        return


def colour_counts_above_8_bits():
    """Clipboard files of one 2 by 2 entry at 16, 24 and 32 bits whose biClrUsed the filter
    counts by its low 16 bits as signed (none when negative): the rows lie behind that
    many colours, up to the largest table such a count can state (32767)."""
    for bits in (16, 24, 32):
        stride = (2 * bits + 31) // 32 * 4
        rows = bytes((7 * i + bits) % 256 for i in range(2 * stride))
        for used in (0x0101, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x10010):
            low = used & 0xFFFF
            colours = low if low < 0x8000 else 0
            header = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, bits, 0, len(rows), 0, 0, used, 0)
            yield clipboard_file(header + bytes(4 * colours) + rows)


def metafile_entries():
    """fuzz_metafiles' inputs: the kind byte (0: a 0xC350 METAFILEPICT, 1: an NT one, 2: an
    enhanced metafile), then the payload: the shapes, a flipped window, no window at all."""
    shapes = mf.shapes_wmf()
    flipped = mf.windows_metafile([mf.wmf_record(0x0103, mf.MM_ANISOTROPIC), mf.wmf_window(-100, 40, 400, -200),
                                   mf.wmf_rectangle(0, 0, 50, 50)])
    bare = mf.windows_metafile([mf.wmf_rectangle(0, 0, 50, 50)])
    for metafile, x_ext, y_ext in [(shapes, 5292, 2646), (shapes, 0, 0), (flipped, 2540, 1270), (bare, 2540, 1270)]:
        yield b"\0" + mf.metafile_pict(metafile, x_ext=x_ext, y_ext=y_ext)
        yield b"\1" + mf.metafile_pict(metafile, x_ext=x_ext, y_ext=y_ext, nt=True)
    yield b"\2" + mf.shapes_emf()
    yield b"\2" + mf.shapes_emf([mf.emf_text(20, 62, "clp"), mf.emf_stretch_dib(120, 4)])
    yield b"\2" + mf.enhanced_metafile([], (0, 0, 9, 9), (0, 0, -1, -1))


def extract_payloads():
    """(row of clp/Extractors' table, flags, payload) of each kind extract reads: device
    bitmaps of every screen depth in both records, a palette, dropped files of both widths,
    a locale, an HTML document with and without its offsets, pictures kept as stored, and
    32-bit DIBs with and without an alpha mask; with flag 4, the pictures load --all makes
    of device bitmaps and registered pictures. The rows are the table's indices, new kinds
    going behind them."""
    rows = {"text": 0, "dib": 4, "bitmap": 6, "palette": 8, "hdrop": 9, "locale": 10, "png": 11, "jpeg": 13,
            "gif": 15, "bmp": 17, "svg": 18, "html": 19, "rtf": 20}
    for planes, bits, stride in ((1, 1, 2), (1, 4, 2), (4, 1, 2), (1, 8, 4), (1, 16, 8), (1, 24, 12), (1, 32, 16)):
        rows_bytes = bytes(range(stride * planes)) * 2
        yield rows["bitmap"], 0, struct.pack("<hhhhBBI", 0, 4, 2, stride, planes, bits, 0) + rows_bytes
        yield rows["bitmap"], 3, struct.pack("<iiiiHHI", 0, 4, 2, stride, planes, bits, 0) + rows_bytes
    palette = struct.pack("<HH", 0x300, 3) + bytes([1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0])
    yield rows["palette"], 0, palette
    yield rows["bitmap"], 2, palette
    for wide in (0, 1):
        names = "a.txt\0b c\0\0".encode("utf-16-le" if wide else "cp1252")
        yield rows["hdrop"], 0, struct.pack("<IiiII", 20, 0, 0, 0, wide) + names
    yield rows["locale"], 0, struct.pack("<I", 0x409)
    body = b"<html><body>x</body></html>"
    head = b"Version:0.9\r\nStartHTML:0000000059\r\nEndHTML:%010d\r\n" % (59 + len(body))
    yield rows["html"], 0, head + b"StartFragment:0\r\n" + body + b"\0"
    yield rows["html"], 0, b"Version:0.9\r\nStartHTML:-1\r\n" + body
    yield rows["text"], 0, b"text\r\n\0more"
    yield rows["rtf"], 0, b"{\\rtf1 x}\0"
    yield rows["png"], 0, b"\x89PNG\r\n\x1a\n" + bytes(8)
    yield rows["svg"], 0, b"\xef\xbb\xbf <svg/>"
    # The pictures of load --all: a 2 x 1 PNG and BMP, a GIF and JPEG that end early, a device bitmap.
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data  # noqa: E731
                                + struct.pack(">I", zlib.crc32(kind + data)))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 1, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(b"\0" + bytes(range(6)), 0)) + chunk(b"IEND", b""))
    yield rows["png"], 4, png
    bmp_pixels = bytes(range(6)) + b"\0\0"
    yield rows["bmp"], 4, (b"BM" + struct.pack("<IHHI", 62 + len(bmp_pixels), 0, 0, 62)
                           + struct.pack("<IiiHHIIiiII", 40, 2, 1, 1, 24, 0, len(bmp_pixels), 0, 0, 0, 0) + bytes(8)
                           + bmp_pixels)
    yield rows["gif"], 4, b"GIF89a\2\0\1\0\0\0\0"
    yield rows["jpeg"], 4, b"\xff\xd8\xff\xe0" + bytes(16)
    yield rows["bitmap"], 6, struct.pack("<hhhhBBI", 0, 4, 2, 4, 1, 8, 0) + bytes(range(8))
    for header_size, compression, alpha in ((40, 0, 0), (40, 3, 0), (108, 0, 0xFF000000), (124, 3, 0xFF000000)):
        header = struct.pack("<IiiHHIIiiII", header_size, 2, -2, 1, 32, compression, 16, 0, 0, 0, 0)
        masks = struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, alpha)
        masks = masks[:12] if header_size == 40 and compression == 3 else b"" if header_size == 40 else masks
        yield rows["dib"], 0, (header + masks).ljust(header_size + (12 if compression == 3 and header_size == 40 else 0),
                                                     b"\0") + bytes(range(16))


def put(target, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()[:16]).write_bytes(data)


def main():
    no_fault = b"\x00\x00"
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    writer = pathlib.Path(sys.argv[1]) / "bin" / "robustness_write_fixtures"
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([str(writer), folder], check=True)
        fixtures = [p.read_bytes() for p in sorted(pathlib.Path(folder).glob("*.clp"))]
    files = list(fixtures)
    files += [p.read_bytes() for p in sorted((ROOT / "samples").glob("*.clp"))]
    foreign = list(foreign_files())
    files += [clp for clp, _ in foreign]
    for clp in files:
        # The tool's readers: the file as it is, and its entries in both NT kinds.
        for kind in (WINDOWS3, NT, NT2):
            laid = clp if kind == WINDOWS3 else as_nt(clp, kind)
            put("fuzz_entries", laid)
            if any(format_id == 8 for format_id, _, _ in entries(clp)):
                put("fuzz_readers_agree", laid)
        for format_id, length, offset in entries(clp):
            if format_id in (1, 7, 13):
                put("fuzz_text", bytes([{1: 0, 7: 1, 13: 2}[format_id]]) + clp[offset:offset + length])
        put("fuzz_info", no_fault + clp)
        # Kernel bitmap sized by fltInfo, width 1 and height 1 as the fallback, no stop.
        shape = bytes([DEPTH_INDEX.get(first_depth(clp), 2), 0]) + struct.pack("<H", 0) + b"\x00\x00"
        put("fuzz_load", no_fault + shape + b"\x00" + clp)
        for bmp in bmp_files(clp):
            put("fuzz_decode", no_fault + bmp)
    for clp in fixtures:
        for damaged in damaged_colour_counts(clp):
            put("fuzz_info", no_fault + damaged)
            put("fuzz_load", no_fault + bytes([DEPTH_INDEX.get(first_depth(clp), 2)]) + bytes(6) + damaged)
    # The filter and the tool's reader place the rows of these alike (16 bytes of rows
    # behind a 24-bit header whose biClrUsed is 0x8000 the tool once refused).
    for clp in colour_counts_above_8_bits():
        for kind in (WINDOWS3, NT, NT2):
            put("fuzz_readers_agree", clp if kind == WINDOWS3 else as_nt(clp, kind))
    for _, bmp in foreign:
        put("fuzz_decode", no_fault + bmp)
        put("fuzz_bmp_input", bmp)
        for row in rows_of(clp):
            put("fuzz_rle8", b"\x00" + row)
    # Rows the encoder's tests spell out: runs, stretches, and the lengths around 255.
    for row in ([5] * 4, [1, 2, 3, 4], [1, 2, 3, 3], [9, 9, 9, 1, 2, 9, 9, 3, 4, 5, 6, 6],
                [7] * 256, [7] * 511, [i % 251 for i in range(259)],
                [i % 251 for i in range(300)] + [5, 5]):
        put("fuzz_rle8", b"\x00" + bytes(row))
        put("fuzz_rle8", b"\x01" + bytes(row))
    # Every output with every source depth, 9 by 3 pixels of runs and stretches.
    pixels = bytes([0x11] * 12 + list(range(40)))
    for output in range(8):
        for source in range(6):
            put("fuzz_save", no_fault + bytes([output, source, 8, 2, 0]) + pixels)
    # The longest encoding through the save: two 8-bit rows of 1 to 4 pixels (4 bytes each
    # with the padding), no byte equal to the one before, saved as RLE8; their codes fill
    # the save's work buffer of 2 * 4 + 2 bytes.
    for width in range(1, 5):
        put("fuzz_save", no_fault + bytes([4, 0, width - 1, 1, 0]) + bytes([11, 48, 85, 122]))


    for row, flags, payload in extract_payloads():
        put("fuzz_extract", bytes([row, flags]) + payload)
    # The metafile rows, behind the others: CF_METAFILEPICT of both layouts, CF_ENHMETAFILE.
    put("fuzz_extract", bytes([21, 0]) + mf.metafile_pict(mf.shapes_wmf(), x_ext=5292, y_ext=2646))
    put("fuzz_extract", bytes([21, 1]) + mf.metafile_pict(mf.shapes_wmf(), x_ext=5292, y_ext=2646, nt=True))
    put("fuzz_extract", bytes([23, 0]) + mf.shapes_emf())
    for format_id, payload in text_payloads():
        put("fuzz_text", bytes([{1: 0, 7: 1, 13: 2}.get(format_id, 3)]) + payload)
    for bitmap in kernel_bitmaps():
        put("fuzz_kernel_bitmaps", bitmap)
    for png in png_files():
        put("fuzz_png", png)
        put("fuzz_picture_input", png)
    for picture in picture_files():
        put("fuzz_picture_input", picture)
    for bmp in bmp_inputs():
        put("fuzz_bmp_input", bmp)
        put("fuzz_picture_input", bmp)
    for entry in metafile_entries():
        put("fuzz_metafiles", entry)


if __name__ == "__main__":
    main()
