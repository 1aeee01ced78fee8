#!/usr/bin/python3
"""Peak memory of 'clp load', 'clp info' and 'clp list' against picture and file size,
side by side in one run, as a user runs them:

    bench_memory.py CLP [OLD_CLP]

Each clipboard file holds one 24-bit CF_DIB entry of N x N pixels (1024 to 16384; 9000,
the size of the 243 MB file whose figures were measured before), rows of a gradient, so
that the PNG is quick to write. Each figure is the peak resident set of the whole process
(ru_maxrss of the child), start-up included, in MB of 10^6 bytes; 'load' writes a PNG.
With OLD_CLP (another build of the tool) its figures are printed beside these.

Pictures of more than 256 MiB of pixels (16384 x 16384 at 24 bits) are refused by 'load'
by design; the row says so. The files are laid out by tests/clp/clipboard_layouts.py."""
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "clp"))
from clipboard_layouts import CF_DIB, clipboard_file, Entry  # noqa: E402

MB = 1000 * 1000
SIDES = (1024, 2048, 4096, 8192, 9000, 16384)


def write_picture_file(path, side):
    """A 0xC350 file of one bottom-up 24-bit entry, written a row at a time."""
    stride = (24 * side + 31) // 32 * 4
    header = (40).to_bytes(4, "little") + side.to_bytes(4, "little") + side.to_bytes(4, "little") + \
        (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(24)
    length = len(header) + stride * side
    pattern = bytes(range(256)) * (stride // 256 + 2)
    with open(path, "wb") as f:
        f.write(clipboard_file([Entry(CF_DIB, header, length=length)]))
        for y in range(side):
            f.write(pattern[y % 256:y % 256 + stride])
    return path.stat().st_size


def peak_rss(command):
    """(exit status, peak resident set in MB) of one run."""
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen(command, stdout=null, stderr=null)
        _, status, usage = os.wait4(child.pid, 0)
    return os.waitstatus_to_exitcode(status), usage.ru_maxrss * 1024 / MB


def figure(tool, verb, clip, out):
    if verb == "load":
        status, peak = peak_rss([tool, "load", "-f", str(clip), str(out)])
        out.unlink(missing_ok=True)
    else:
        status, peak = peak_rss([tool, verb, str(clip)])
    return f"{peak:.0f}" if status == 0 else f"{peak:.0f} (exit {status})"


def main():
    tools = [("", sys.argv[1])] + ([("before: ", sys.argv[2])] if len(sys.argv) > 2 else [])
    columns = [f"{label}{verb}" for label, _ in tools for verb in ("load", "info", "list")]
    print("| picture | file MB | pixels MB | " + " | ".join(f"`{c}` MB" for c in columns) + " |")
    print("|---" * (3 + len(columns)) + "|")
    with tempfile.TemporaryDirectory() as folder:
        clip = Path(folder) / "picture.clp"
        out = Path(folder) / "out.png"
        for side in SIDES:
            size = write_picture_file(clip, side)
            cells = [figure(tool, verb, clip, out) for _, tool in tools for verb in ("load", "info", "list")]
            print(f"| {side} x {side} | {size / MB:.0f} | {3 * side * side / MB:.0f} | " + " | ".join(cells) + " |",
                  flush=True)
            clip.unlink()


if __name__ == "__main__":
    main()
