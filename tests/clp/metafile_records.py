"""Windows metafiles and enhanced metafiles written record by record from their published
layouts, for tests of the clp tool, independently of the tool's own reader.

A Windows metafile: an 18-byte header (type, header size in words, version, size in words,
object count, largest record in words, 0), then records of a 32-bit size in words, a 16-bit
function and 16-bit parameters, ending with the 3-word end record. An enhanced metafile:
records of a 32-bit type and a 32-bit size in bytes, the first the 88-byte header (bounds
in pixels, frame in 0.01 mm, the " EMF" signature, size, record count), the last the end
record. A clipboard entry of a Windows metafile puts a METAFILEPICT before it: map mode,
extents and a handle, 16-bit fields in a 0xC350 file and 32-bit ones in an NT file."""
import struct

CF_METAFILEPICT, CF_ENHMETAFILE, CF_DSPMETAFILEPICT, CF_DSPENHMETAFILE = 3, 14, 0x83, 0x8E
MM_TEXT, MM_HIMETRIC, MM_TWIPS, MM_ANISOTROPIC = 1, 3, 6, 8


def colorref(rgb):
    r, g, b = rgb
    return r | (g << 8) | (b << 16)


# --- Windows metafiles -------------------------------------------------------------------

def wmf_record(function, *words):
    """A record of 16-bit parameters, each given as an int (signed or not)."""
    params = b"".join(struct.pack("<H", w & 0xFFFF) for w in words)
    return struct.pack("<IH", 3 + len(words), function) + params


def wmf_window(left, top, width, height):
    return wmf_record(0x020B, top, left) + wmf_record(0x020C, height, width)


def wmf_brush(rgb):
    r = colorref(rgb)
    return wmf_record(0x02FC, 0, r & 0xFFFF, r >> 16, 0)  # BS_SOLID


def wmf_pen(rgb, width=1, style=0):
    r = colorref(rgb)
    return wmf_record(0x02FA, style, width, 0, r & 0xFFFF, r >> 16)


def wmf_select(index):
    return wmf_record(0x012D, index)


def wmf_delete(index):
    return wmf_record(0x01F0, index)


def wmf_rectangle(left, top, right, bottom):
    return wmf_record(0x041B, bottom, right, top, left)


def wmf_ellipse(left, top, right, bottom):
    return wmf_record(0x0418, bottom, right, top, left)


def wmf_line(x0, y0, x1, y1):
    return wmf_record(0x0214, y0, x0) + wmf_record(0x0213, y1, x1)


def wmf_text(x, y, text):
    data = text.encode("cp1252")
    padded = data + b"\0" * (len(data) % 2)
    words = struct.unpack("<%dH" % (len(padded) // 2), padded)
    return wmf_record(0x0521, len(data), *words, y, x)


WMF_EOF = wmf_record(0x0000)


def windows_metafile(records, objects=4, max_record=None, size_words=None, version=0x0300):
    """The metafile: header, records and the end record; sizes from the records unless given."""
    body = b"".join(records) + WMF_EOF
    largest, at = 3, 0
    while at < len(body):
        size = struct.unpack_from("<I", body, at)[0]
        largest = max(largest, size)
        at += 2 * max(size, 1)
    words = 9 + len(body) // 2 if size_words is None else size_words
    header = struct.pack("<HHHIHIH", 1, 9, version, words, objects,
                         largest if max_record is None else max_record, 0)
    return header + body


def metafile_pict(metafile, mm=MM_ANISOTROPIC, x_ext=0, y_ext=0, nt=False):
    """A CF_METAFILEPICT payload: the METAFILEPICT, then the metafile."""
    head = struct.pack("<iiiI", mm, x_ext, y_ext, 0) if nt else struct.pack("<hhhH", mm, x_ext, y_ext, 0)
    return head + metafile


def shapes_wmf(text="clp"):
    """200 x 100 logical units: a red filled rectangle on the left, a blue ellipse on the right,
    a green line across the bottom and a line of text."""
    return windows_metafile([
        wmf_record(0x0103, MM_ANISOTROPIC),
        wmf_window(0, 0, 200, 100),  # the viewport is the player's to set
        wmf_pen((0, 0, 0), style=5),   # PS_NULL
        wmf_select(0),
        wmf_brush((255, 0, 0)), wmf_select(1),
        wmf_rectangle(10, 10, 90, 60),
        wmf_brush((0, 0, 255)), wmf_select(2),
        wmf_ellipse(110, 10, 190, 60),
        wmf_pen((0, 160, 0), width=6), wmf_select(3),
        wmf_line(10, 85, 190, 85),
        wmf_text(20, 62, text),
    ])


# --- Enhanced metafiles ------------------------------------------------------------------

def emf_record(kind, body=b""):
    return struct.pack("<II", kind, 8 + len(body)) + body


def emf_brush(index, rgb):
    return emf_record(39, struct.pack("<IIII", index, 0, colorref(rgb), 0))


def emf_pen(index, rgb, width=1, style=0):
    return emf_record(38, struct.pack("<IIiiI", index, style, width, 0, colorref(rgb)))


def emf_select(index):
    return emf_record(37, struct.pack("<I", index))


NULL_PEN = 0x80000008


def emf_rectangle(left, top, right, bottom):
    return emf_record(43, struct.pack("<iiii", left, top, right, bottom))


def emf_ellipse(left, top, right, bottom):
    return emf_record(42, struct.pack("<iiii", left, top, right, bottom))


def emf_line(x0, y0, x1, y1):
    return emf_record(27, struct.pack("<ii", x0, y0)) + emf_record(54, struct.pack("<ii", x1, y1))


def emf_text(x, y, text, count=None, string_at=76):
    """EMR_EXTTEXTOUTW: bounds, graphics mode, scales, then the EMRTEXT (reference point,
    character count, offset of the characters, options, clipping rectangle, offset of the
    advances), the UTF-16LE characters and their advances."""
    chars = text.encode("utf-16-le")
    chars += b"\0" * (-len(chars) % 4)
    n = len(text) if count is None else count
    advances = 76 + len(chars)
    body = struct.pack("<4iIff", 0, 0, 100, 20, 1, 1.0, 1.0)
    body += struct.pack("<iiIII4iI", x, y, n, string_at, 0, 0, 0, 100, 20, advances)
    return emf_record(84, body + chars + struct.pack("<%dI" % len(text), *([8] * len(text))))


def emf_stretch_dib(bits_at, bits_size, info_size=40, width=1, height=1, bit_count=24):
    """EMR_STRETCHDIBITS of a 24-bit picture (1 x 1 unless said) whose bits lie where they are said to,
    its BITMAPINFO stated as info_size bytes."""
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bit_count, 0, 4, 0, 0, 0, 0)
    fixed = struct.pack("<4i6iIIIIIIii", 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 80, info_size, bits_at, bits_size, 0, 0xCC0020,
                        1, 1)
    return emf_record(81, fixed + info + b"\0\0\xff\0")


EMF_EOF = emf_record(14, struct.pack("<III", 0, 16, 20))


def enhanced_metafile(records, bounds, frame, n_bytes=None, header_size=88):
    """The metafile: header (bounds in pixels, frame in 0.01 mm), records, the end record."""
    body = b"".join(records) + EMF_EOF
    total = header_size + len(body)
    count = 2 + sum(1 for _ in iter_emf(body))
    header = struct.pack("<II4i4iIIIIHHIIIiiii", 1, header_size, *bounds, *frame, 0x464D4520, 0x10000,
                         total if n_bytes is None else n_bytes, count, 4, 0, 0, 0, 0,
                         1920, 1080, 508, 286)
    return header.ljust(header_size, b"\0") + body


def iter_emf(body):
    at = 0
    while at < len(body) - 8:
        size = struct.unpack_from("<I", body, at + 4)[0]
        yield at
        at += size


def shapes_emf(more=()):
    """200 x 100 pixels with a frame of 200 x 100 pixels at 96 dpi: the shapes of shapes_wmf,
    and `more` records after them."""
    return enhanced_metafile([
        emf_select(NULL_PEN),
        emf_brush(1, (255, 0, 0)), emf_select(1),
        emf_rectangle(10, 10, 90, 60),
        emf_brush(2, (0, 0, 255)), emf_select(2),
        emf_ellipse(110, 10, 190, 60),
        emf_pen(3, (0, 160, 0), width=6), emf_select(3),
        emf_line(10, 85, 190, 85),
        *more,
    ], bounds=(0, 0, 199, 99), frame=(0, 0, 5292, 2646))
