#!/usr/bin/python3
"""Throughput of a batch, in files per second, side by side in one run:

    bench_throughput.py CLP [FILES] [LOOP_FILES]

FILES small clipboard files (default 10,000): the bundled samples and variants of them
(pictures of 16 to 96 pixels a side at 1, 4, 8 and 24 bits, plain and RLE8, and text
entries), converted to PNG by one batch, 'clp load -q --files-from LIST -o DIR', with
--jobs 1, 4 and one a processor (and the last once more with --manifest), against a loop
of one 'clp load FILE OUT.png' a file over the first LOOP_FILES of them (default 2,000; a
rate, so a part will do), and Deark in the same loop when it is installed. The goal: the
batch at 4 jobs at least 4 times the loop's rate."""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "clp"))
from clipboard_layouts import CF_DIB, CF_TEXT, Entry, clipboard_file  # noqa: E402

SAMPLES = Path(__file__).resolve().parents[2] / "samples"


def dib(rng, width, height, bits):
    """A packed DIB of random pixels with a random palette."""
    stride = (width * bits + 31) // 32 * 4
    colours = 1 << bits if bits <= 8 else 0
    palette = bytes(rng.randrange(256) for _ in range(4 * colours))
    pixels = bytes(rng.randrange(256) for _ in range(stride * height))
    head = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 0, 0, colours, 0)
    return head + palette + pixels


def loadable_samples(clp, folder):
    """The samples that `clp load` turns into a picture (some hold only other kinds)."""
    return [s for s in sorted(SAMPLES.glob("*.clp"))
            if subprocess.run([clp, "load", "-q", "-f", s, folder / "probe.png"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0]


def make_inputs(folder, count, samples):
    rng = random.Random(1)
    names = []
    for i in range(count):
        path = folder / f"f{i:05}.clp"
        kind = i % 4
        if kind == 0:
            shutil.copyfile(samples[i // 4 % len(samples)], path)
        elif kind == 3:
            path.write_bytes(clipboard_file([Entry(CF_TEXT, f"variant {i}\r\nof the text sample\0".encode())]))
        else:
            size = (rng.randrange(16, 97), rng.randrange(16, 97))
            path.write_bytes(clipboard_file([Entry(CF_DIB, dib(rng, *size, rng.choice((1, 4, 8, 24))))]))
        names.append(str(path))
    return names


def timed(command, cwd=None):
    start = time.monotonic()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def loop_rate(command_of, names):
    start = time.monotonic()
    for name in names:
        subprocess.run(command_of(name), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return len(names) / (time.monotonic() - start)


def main():
    clp = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    loop_count = min(count, int(sys.argv[3]) if len(sys.argv) > 3 else 2000)
    processors = os.cpu_count() or 1
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        (folder / "in").mkdir()
        names = make_inputs(folder / "in", count, loadable_samples(clp, folder))
        (folder / "list").write_text("".join(f"{n}\n" for n in names))
        (folder / "loop").mkdir()
        loop = loop_rate(lambda n: [clp, "load", "-q", n, str(folder / "loop" / (Path(n).stem + ".png"))],
                         names[:loop_count])
        rows = [(f"one `clp load` a file, in a loop ({loop_count:,} files)", loop)]
        deark = shutil.which("deark")
        if deark:
            (folder / "deark").mkdir()
            rows.append((f"Deark, one a file, in a loop ({loop_count:,} files)",
                         loop_rate(lambda n: [deark, "-q", "-od", str(folder / "deark"), "-o", Path(n).stem, n],
                                   names[:loop_count])))
        for jobs, manifest in ((1, False), (4, False), (processors, False), (processors, True)):
            out = folder / f"out-{jobs}-{manifest}"
            extra = ["--manifest", str(folder / f"m-{jobs}.jsonl")] if manifest else []
            seconds = timed([clp, "load", "-q", "--files-from", str(folder / "list"), "-o", str(out),
                             "--jobs", str(jobs), *extra])
            label = f"one batch, `--jobs {jobs}`" + (" (all processors)" if jobs == processors else "")
            rows.append((label + (", with `--manifest`" if manifest else "") + f" ({count:,} files)", count / seconds))
            shutil.rmtree(out)
    load = os.getloadavg()
    print(f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {processors} processors, "
          f"load {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
    print("| run | files/s | against the loop |")
    print("|---|---|---|")
    for label, rate in rows:
        print(f"| {label} | {rate:,.0f} | {rate / loop:.1f} × |")
    four = next(rate for label, rate in rows if "--jobs 4`" in label)
    print(f"\ngoal: 4 jobs at least 4 × the loop: {'met' if four >= 4 * loop else 'not met'} ({four / loop:.1f} ×)")


if __name__ == "__main__":
    main()
