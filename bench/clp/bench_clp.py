#!/usr/bin/python3
"""Side-by-side timings of the clp tool on large clipboard files, as a user runs it:

    bench_clp.py CLP [REPEATS]

1. 'clp list' against 'clp info' on a file of 65,535 directory entries, its one text
   entry first and then last (the goal: list takes no more than 1.5 times info);
2. 'clp text' of 100 MB of CF_TEXT (Windows-1252, lines ending in CR LF, with bytes above
   0x7F) and of 50 M characters of CF_UNICODETEXT (100 MB of UTF-16LE), written to a
   file (the goal: at least 200 MB/s of payload);
3. a batch of 1,000 small files, 'clp load FILE... -o DIR --jobs 8' and 'clp save IN...
   -o DIR --jobs 8', against the same files one command at a time (the goal: the batch at
   least 4 times faster). The one-at-a-time figure is a single pass, the batch's the
   median of three.

Each figure is the median wall time of REPEATS runs (default 7) of the whole process,
start-up and output included. The files are laid out by tests/clp/clipboard_layouts.py."""
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "clp"))
from clipboard_layouts import CF_LOCALE, CF_TEXT, CF_UNICODETEXT, Entry, clipboard_file  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
from timing import median_seconds  # noqa: E402

MB = 1000 * 1000


def main():
    clp = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        many = folder / "many.clp"
        # The text entry first (fltInfo stops at once) and last (fltInfo walks every entry).
        for place, text_at in (("first", 0), ("last", 65534)):
            many.write_bytes(clipboard_file([Entry(CF_TEXT, b"a\0") if i == text_at else Entry(CF_LOCALE, b"")
                                             for i in range(65535)]))
            info = median_seconds([clp, "info", str(many)], repeats)
            listed = median_seconds([clp, "list", str(many)], repeats)
            listed_json = median_seconds([clp, "list", "--json", str(many)], repeats)
            print(f"65,535 entries, text {place}: info {info * 1000:.1f} ms, list {listed * 1000:.1f} ms "
                  f"({listed / info:.2f} x info), list --json {listed_json * 1000:.1f} ms ({listed_json / info:.2f} x info)")

        line = "Caf\u00e9 \u20ac5, na\u00efve \u2014 the quick brown fox jumps over the lazy dog.\r\n"
        ansi = line.encode("cp1252")
        ansi_text = ansi * (100 * MB // len(ansi))
        text = folder / "text.clp"
        text.write_bytes(clipboard_file([Entry(CF_TEXT, ansi_text + b"\0")]))
        seconds = median_seconds([clp, "text", str(text), str(folder / "out.txt")], repeats)
        print(f"CF_TEXT, {len(ansi_text) / MB:.0f} MB: {seconds * 1000:.0f} ms, {len(ansi_text) / MB / seconds:.0f} MB/s")

        wide = line.encode("utf-16-le")
        wide_text = wide * (100 * MB // len(wide))
        text.write_bytes(clipboard_file([Entry(CF_UNICODETEXT, wide_text + b"\0\0")]))
        seconds = median_seconds([clp, "text", str(text), str(folder / "out.txt")], repeats)
        print(f"CF_UNICODETEXT, {len(wide_text) / MB:.0f} MB: {seconds * 1000:.0f} ms, "
              f"{len(wide_text) / MB / seconds:.0f} MB/s")

        batch_figures(clp, folder)



def batch_figures(clp, folder):
    """1,000 small pictures as one batch and one command at a time, both ways."""
    samples = Path(__file__).resolve().parents[2] / "samples"
    count = 1000
    for verb, sample, extension in (("load", "picture-4.clp", "png"), ("save", "picture.png", "clp")):
        inputs = folder / f"{verb}-in"
        inputs.mkdir()
        names = []
        for i in range(count):
            name = inputs / f"p{i:04}{Path(sample).suffix}"
            shutil.copyfile(samples / sample, name)
            names.append(str(name))
        one_out = folder / f"{verb}-one"
        one_out.mkdir()
        start = time.perf_counter()
        for name in names:
            subprocess.run([clp, verb, name, str(one_out / (Path(name).stem + "." + extension))], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        one_at_a_time = time.perf_counter() - start
        batch_out = folder / f"{verb}-batch"
        batch = median_seconds([clp, verb, "--force", "--jobs", "8", *names, "-o", str(batch_out)], 3)
        print(f"{count} small files, {verb} ({sample}): one command each {one_at_a_time:.2f} s, "
              f"one batch with --jobs 8 {batch:.2f} s ({one_at_a_time / batch:.1f} x faster)")


if __name__ == "__main__":
    main()
