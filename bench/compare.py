#!/usr/bin/env python3
"""One side-by-side run: the in-process benchmarks against memcpy and a read, and the
processes (clp, ImageMagick, Pillow, cat) on one RLE8 BMP. Medians of REPEATS runs.

Usage: compare.py BUILD_DIR WORK_DIR [REPEATS]"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

build, work = sys.argv[1], sys.argv[2]
repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 7
binaries = os.path.join(build, "bin")
convert = "/usr/bin/convert"
photo = os.path.join(work, "photo-rle8.bmp")


# The in-process benchmarks run on one CPU, the last, so that the scheduler does not move
# them about; the processes are left free (ImageMagick uses several threads).
pinned = ["taskset", "-c", str(os.cpu_count() - 1)] if shutil.which("taskset") else []


def in_process(program, pattern):
    """Median real time (ms) and rate (GB/s) of each benchmark matching `pattern`."""
    out = subprocess.run(
        pinned + [os.path.join(binaries, program), "--benchmark_filter=" + pattern,
         "--benchmark_repetitions=%d" % max(repeats, 5), "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        medians[b["run_name"]] = (b["real_time"] * scale, b.get("bytes_per_second", 0) / 1e9)
    return medians


def timed(command):
    """Median wall time (ms) of the whole process, start-up included."""
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1e3)
    return statistics.median(times)


def table(title, header, rows):
    print("\n" + title + "\n")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")


def ratio(value, base):
    return "%.2f ×" % (value / base) if base else "-"


# ---- in process: rates against memcpy of the same bytes (the limit)
save = in_process("bench_save", "Encode|Memcpy|FltSave")
load = in_process("bench_load", "Decode|Touch|ReadStoredFileBytes/4096/4096|FltLoadRle8/4096/4096|Text")
memcpy_rate = save["BM_MemcpyPhotographicRows"][1]
rows = []
for name, label, goal in [
        ("BM_EncodeRle8PhotographicRows", "encode photographic rows (AVX2 scan)", 2.5),
        ("BM_EncodeRle8PhotographicRowsWith/1", "the same, SSE2 scan", None),
        ("BM_EncodeRle8PhotographicRowsWith/0", "the same, word scan", None),
        ("BM_EncodeRle8FlatRows", "encode flat rows", 10.0),
        ("BM_DecodeRle8Photographic/1", "decode RLE8 photographic, memory reused", 1.5),
        ("BM_DecodeRle8Flat/1", "decode RLE8 flat, memory reused", 1.5),
        ("BM_DecodeRle4Photographic/1", "decode RLE4 photographic, memory reused", 1.5),
        ("BM_DecodeRle4Flat/1", "decode RLE4 flat, memory reused", 1.5),
        ("BM_DecodeRle8Photographic/0", "decode RLE8 photographic, fresh pages", None),
        ("BM_DecodeRle8Flat/0", "decode RLE8 flat, fresh pages", None),
        ("BM_TouchFreshPicture", "first touch of 16 MiB of fresh pages", None)]:
    found = save.get(name) or load.get(name)
    if found is None:
        continue
    ms, rate = found
    rows.append([label, "%.3f ms" % ms, "%.2f GB/s" % rate, ratio(memcpy_rate, rate),
                 "%.1f GB/s: %s" % (goal, "met" if rate >= goal else "%.0f %% of it" % (100 * rate / goal))
                 if goal else ""])
rows.append(["memcpy of the same rows (the limit)", "", "%.1f GB/s" % memcpy_rate, "1.00 ×", ""])
table("In process (Google Benchmark, median of %d; rates of source bytes for the encoder, of "
      "output bytes for the decoder)" % max(repeats, 5),
      ["benchmark", "time", "rate", "memcpy is faster by", "goal"], rows)

rle = save["BM_FltSaveRle8/real_time"][0]
stored = save["BM_FltSaveStored8Bit/real_time"][0]
read = load["BM_ReadStoredFileBytes/4096/4096"][0]
small, large = load["BM_TextEntryMeasuredAndDrawn/200"][0], load["BM_TextEntryMeasuredAndDrawn/20000"][0]
table("In process: whole calls", ["call", "time", "against", "ratio", "goal"], [
    ["fltSave RLE8 4096 × 4096", "%.1f ms" % rle, "fltSave stored, %.1f ms" % stored, ratio(rle, stored),
     "≤ 1.5 ×: " + ("met" if rle <= 1.5 * stored else "not met")],
    ["fltLoad RLE8 4096 × 4096 (bands)", "%.1f ms" % load["BM_FltLoadRle8/4096/4096"][0],
     "one hostFileRead of the stored file, %.1f ms" % read, ratio(load["BM_FltLoadRle8/4096/4096"][0], read), ""],
    ["text 1 MB, 20,000 lines: fltInfo + fltLoad", "%.1f ms" % large, "10 KB, 200 lines, %.2f ms" % small,
     ratio(large, small), "linear: ≈ 100 × (%s)" % ("met" if large / small <= 130 else "not met")],
])

# ---- processes on one RLE8 BMP, start-up included
clp = [os.path.join(binaries, "clp")]
out_clp = os.path.join(work, "out.clp")
out_bmp = os.path.join(work, "out.bmp")
size_mb = os.path.getsize(photo) / 1e6
cat = timed(["cat", photo])
decode_peers = {
    "ImageMagick: decode (convert in.bmp rgb:/dev/null)": timed([convert, photo, "rgb:/dev/null"]),
    "Pillow: decode (Image.open().load())": timed(
        ["/usr/bin/python3", "-c", "import sys; from PIL import Image; Image.open(sys.argv[1]).load()", photo]),
}
subprocess.run(clp + ["save", photo, out_clp, "--rle"], check=True, stdout=subprocess.DEVNULL)
clp_load = timed(clp + ["load", out_clp, out_bmp])
write_peer = timed([convert, photo, "-type", "Palette", "-compress", "RLE", "BMP3:" + out_bmp])
clp_save = timed(clp + ["save", photo, out_clp, "--rle"])
best_decode = min(decode_peers.values())
rows = [["cat in.bmp (reading the bytes: the limit)", "%.1f ms" % cat, "1.00 ×", ""]]
for label, ms in decode_peers.items():
    rows.append([label, "%.1f ms" % ms, ratio(ms, cat), ratio(ms, best_decode)])
rows.append(["clp load out.clp out.bmp (fltLoad RLE8, host decoder, BMP written)", "%.1f ms" % clp_load,
             ratio(clp_load, cat), ratio(clp_load, best_decode)])
rows.append(["ImageMagick: decode and write RLE8 (convert in.bmp -compress RLE BMP3:out.bmp)",
             "%.1f ms" % write_peer, ratio(write_peer, cat), "1.00 ×"])
rows.append(["clp save in.bmp out.clp --rle (host decoder, fltSave RLE8)", "%.1f ms" % clp_save,
             ratio(clp_save, cat), ratio(clp_save, write_peer)])
table("Processes, start-up included (median of %d), on one RLE8 BMP of 4096 × 4096 (%.1f MB)"
      % (repeats, size_mb), ["process", "time", "to the limit", "to the best peer"], rows)
