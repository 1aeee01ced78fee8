#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/<target>/ from the robustness
fixtures (written by a linux-i386 build's robustness_write_fixtures) and samples/*.clp.

    fuzz/make-corpus.py BUILD_DIR

Each seed is the target's control bytes, all zero but the host bitmap's depth, followed
by the file (see the comment at the top of each fuzz_*.cpp for the layout)."""
import hashlib
import pathlib
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
# fuzz_load's depth table: index of each depth.
DEPTH_INDEX = {1: 0, 4: 1, 8: 2, 16: 3, 24: 4, 32: 7}


def entries(clp):
    """(formatId, dataLength, dataOffset) of each directory entry."""
    count = struct.unpack_from("<H", clp, 2)[0]
    return [struct.unpack_from("<HII", clp, 4 + 89 * i) for i in range(count)]


def first_depth(clp):
    for format_id, _, offset in entries(clp):
        if format_id == 1:
            return 1
        if format_id == 8:
            return struct.unpack_from("<H", clp, offset + 14)[0]
    return 8


def colour_count(header):
    size, bit_count, clr_used = struct.unpack_from("<I", header, 0)[0], \
        struct.unpack_from("<H", header, 14)[0], struct.unpack_from("<I", header, 32)[0]
    if size == 12:
        bit_count = struct.unpack_from("<H", header, 10)[0]
    elif clr_used:
        return clr_used & 0xFFFF
    return {1: 2, 4: 16, 8: 256}.get(bit_count, 0)


def bmp_files(clp):
    """Each bitmap entry wrapped as the load driver wraps a run-length one."""
    for format_id, length, offset in entries(clp):
        if format_id != 8:
            continue
        payload = clp[offset:offset + length]
        off_bits = 54 + 4 * colour_count(payload)
        yield b"BM" + struct.pack("<IHHI", len(payload) + 14, 0, 0, off_bits) + payload


def rows_of(clp):
    """The 8-bit rows of uncompressed bitmap entries, for the RLE8 encoder."""
    for format_id, length, offset in entries(clp):
        if format_id != 8:
            continue
        width, height, _, bits, compression = struct.unpack_from("<iiHHI", clp, offset + 4)
        if bits != 8 or compression != 0:
            continue
        stride = (width * 8 + 31) // 32 * 4
        start = offset + 40 + 4 * colour_count(clp[offset:offset + 40])
        for row in range(height):
            yield clp[start + row * stride:start + (row + 1) * stride]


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
        files = [p.read_bytes() for p in sorted(pathlib.Path(folder).glob("*.clp"))]
    files += [p.read_bytes() for p in sorted((ROOT / "samples").glob("*.clp"))]
    for clp in files:
        put("fuzz_info", no_fault + clp)
        # Kernel bitmap sized by fltInfo, width 1 and height 1 as the fallback, no stop.
        shape = bytes([DEPTH_INDEX.get(first_depth(clp), 2), 0]) + struct.pack("<H", 0) + b"\x00\x00"
        put("fuzz_load", no_fault + shape + b"\x00" + clp)
        for bmp in bmp_files(clp):
            put("fuzz_decode", no_fault + bmp)
        for row in rows_of(clp):
            put("fuzz_rle8", b"\x00" + row)
    # The encoder's worked examples: runs, stretches, and the lengths around 255.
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


if __name__ == "__main__":
    main()
