#!/usr/bin/env python3
"""Mutation score of the filter, the host decoder and the tool's readers.

Each mutant changes one place of one source file by one of the operators below, is built
in the linux-i386 preset in a copy of the tree of its own (WORKERS copies, one mutant at a
time each) and run against the tests that cover its area; a test that fails or times out
kills it, a mutant that does not compile is not counted. The sample is fixed by a hash of
the site (file, the line's text, its occurrence on the line, the operator), so a line that
did not change is in or out of the sample the same way on every tree.

    tests/mutation/mutate.py [--workers 3] [--list] [--only PATTERN] [--tree DIR] [-o OUT.tsv]
    tests/mutation/mutate.py --score OUT.tsv

The operators, each applied at one place: relational swaps (< and <=, > and >=, == and !=),
arithmetic swaps (a spaced binary + and -, += and -=), && and ||, integer constants one up
and one down, an if or while condition negated, a result code returned as success, and a
one-line call, assignment or early return deleted. Comments, strings, preprocessor lines,
template arguments and static_asserts are left alone.

--list prints the sample without building. The results go to OUT.tsv (default
build/mutation/results.tsv), the score per area and the survivors to standard output.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]

# The units of each area that exist in the tree measured.
AREAS = {
    "filter": ["Common/Clp.cpp", "Common/Directory.cpp", "Common/DibEntry.cpp",
               "Common/RleEntry.cpp", "Common/TextEntry.cpp", "Common/SaveHead.cpp",
               "Common/Rle8Encoder.cpp"],
    "decoder": ["hostside/Decoder.cpp", "hostside/DibLayout.cpp", "hostside/BmpLayout.cpp"],
    "readers": ["clp/ClipboardEntries.cpp", "clp/TextEntries.cpp", "clp/KernelBitmaps.cpp",
                "clp/BmpInput.cpp", "clp/PngFiles.cpp"],
}

# One site in this many of each area is sampled, and of the constants one in three times
# as many, so that they do not crowd out the other operators.
SAMPLE_ONE_IN = {"filter": 14, "decoder": 7, "readers": 20}
CONSTANT_RATE = 3
SEED = "clp-mutation-1"

# The test programs run directly (gtest, fast), per area, before the tool's end-to-end tests.
PROGRAMS = {
    "filter": ["filter_tests", "filter_own_kernel_tests", "save_tests", "robustness_tests"],
    "decoder": ["hostside_tests", "filter_tests", "save_tests", "robustness_tests"],
    "readers": [],
}
REPLAYS = ["fuzz_info_replay", "fuzz_load_replay", "fuzz_save_replay", "fuzz_rle8_replay",
           "fuzz_decode_replay", "fuzz_entries_replay", "fuzz_text_replay",
           "fuzz_kernel_bitmaps_replay", "fuzz_bmp_input_replay", "fuzz_png_replay",
           "fuzz_picture_input_replay", "fuzz_readers_agree_replay"]
# The tool's end-to-end tests that read files (batches, signals and progress bars aside).
TOOL_TESTS = r"^clp\.(Info|Load|Save|Errors|FilterChoice|entries\.|scripts\.(Streams|Limits))"
BUILD_TARGETS = ["clpfilter", "clp", "clpfixedfilter"]
TEST_TIMEOUT = 180

# Mutants that no test can kill because the program behaves the same, each with why.
# Key: "file|line text, stripped|operator|original->replacement|occurrence".
EQUIVALENT = {
    "Common/DibEntry.cpp|return offset + 2 <= held ? readLe16(header, offset) : 0;|arithmetic|+->-|0":
        "read only at offset 14 of a header that holds at least 16 bytes: both sums fit",
    "Common/DibEntry.cpp|layout.headerSize = BITMAP_CORE_HEADER_SIZE;|delete|layout.headerSize = BITMAP_CORE_HEADER_SIZE;->;|0":
        "a core layout's size is only compared with 40, which 0 is not either",
    "Common/DibEntry.cpp|if (rowCount == 0) return 1;|constant+1|0->1|0":
        "a top-down entry has at least one row; for one row both give 1",
    "Common/DibEntry.cpp|return fitting < rowCount ? fitting : rowCount;|relational|<-><=|0":
        "equal operands: the same value either way",
    "Common/DibEntry.cpp|const uint32_t first = end > blockRows ? end - blockRows : 0;|relational|>->>=|0":
        "equal operands: 0 either way",
    "Common/TextEntry.cpp|if (top > INT32_MAX) return INT32_MAX;|relational|>->>=|0":
        "at the bound the clamp returns the value itself",
    "Common/TextEntry.cpp|if (top < INT32_MIN) return INT32_MIN;|relational|<-><=|0":
        "at the bound the clamp returns the value itself",
    "Common/SaveHead.cpp|if (dataLength > kLargestDataLength) return RC_WRITE_FAILED;|relational|>->>=|0":
        "40 + a palette of 4-byte entries + 4-byte aligned rows is never the odd 2^32 - 1",
    "Common/Rle8Encoder.cpp|if (runStart + kWideSlack <= length && count <= kRle8LongestPiece)|relational|<=-><|0":
        "a stretch of 255 bytes takes the plain writer, which writes the same codes",
    "hostside/Decoder.cpp|return offset + 4 <= headerSize ? le32(header + offset) : 0;|constant-1|4->3|0":
        "a header size inside a field is refused before: size >= offset + 3 means offset + 4",
    "hostside/Decoder.cpp|if (row == nullptr) return DECODE_CREATE_FAILED;|return-ok|DECODE_CREATE_FAILED->0|0":
        "rows 0 to height - 1 of a bitmap made that tall: never null",
    "hostside/Decoder.cpp|if (row == nullptr) return DECODE_CREATE_FAILED;|return-ok|DECODE_CREATE_FAILED->0|1":
        "rows 0 to height - 1 of a bitmap made that tall: never null",
    "hostside/Decoder.cpp|pen.row = y < pen.layout->height ? pictureRow(pen.record, *pen.layout, y) : nullptr;|relational|<-><=|0":
        "the row past the last is null from the kernel too",
    "hostside/Decoder.cpp|if (bitCount == 16) return ChannelMasks{0x7C00, 0x03E0, 0x001F, 0};|constant+1|0x7C00->0x7C01|0":
        "the added low bit moves none of the 64 red and blue-bit values to another 8-bit level",
    "hostside/Decoder.cpp|if (file == nullptr || fileSize < FILE_HEADER_SIZE + 4) return DECODE_FILE_TOO_SMALL;|constant-1|4->3|0":
        "a file of 17 bytes then fails the header reader's own 4-byte check, with the same code",
    "hostside/Decoder.cpp|layout->height = header.height < 0 ? -header.height : header.height;|relational|<-><=|0":
        "the height 0 negated is 0",
    "hostside/DibLayout.cpp|layout->maskCount = layout->masks == MaskPlace::None ? 0 : maskCountOf(*layout);|constant+1|0->1|0":
        "the count is read only where the masks are placed",
    "clp/PngFiles.cpp|png_longjmp(png, 1);|constant+1|1->2|0":
        "setjmp's value is only compared with 0",
    "clp/PngFiles.cpp|int count = 0;|constant+1|0->1|0":
        "libpng refuses a paletted PNG without PLTE, so png_get_PLTE always sets the count",
}

# ---- operators


def mask_code(text):
    """The file with comments, string and character literals and preprocessor lines blanked,
    same length, so that operators are looked for in code only."""
    out = list(text)
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#" or (line_start and c in " \t" and text[i:].lstrip(" \t").startswith("#")):
            j = text.find("\n", i)
            j = n if j < 0 else j
            while j > 0 and text[j - 1] == "\\" and j < n:
                j = text.find("\n", j + 1)
                j = n if j < 0 else j
            for k in range(i, j):
                out[k] = " "
            i = j
            continue
        line_start = c == "\n"
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            for k in range(i, j):
                out[k] = " "
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                if text[k] != "\n":
                    out[k] = " "
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            for k in range(i + 1, min(j, n)):
                out[k] = " "
            i = j + 1
        else:
            i += 1
    return "".join(out)


TEMPLATE_ARGS = re.compile(r"<[\w:\s\*,]*>")
RELATIONAL = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
SKIP_LINE = re.compile(r"^\s*(static_assert|template|#|using|enum|case\b.*:|default:)")
STATEMENT = re.compile(r"^(\s*)([A-Za-z_][\w\.\[\]]*(->[\w\.\[\]]+)*)\s*(\(|=[^=]|\+=|-=|\|=|&=|<<=|>>=|\+\+|--).*;\s*$")
KEYWORDS = {"return", "if", "while", "for", "else", "do", "switch", "break", "continue", "const",
            "constexpr", "static", "auto", "using", "namespace", "delete", "goto", "case"}


def closing_paren(masked, open_at):
    depth = 0
    for k in range(open_at, len(masked)):
        if masked[k] == "(":
            depth += 1
        elif masked[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


def sites_in_line(line, masked):
    """(operator, column, original, replacement) for every mutation of one line; the
    replacement may span to the end of the line for the negated-condition operator."""
    if SKIP_LINE.match(masked) or not masked.strip():
        return
    # Relational swaps, template arguments and shifts excepted.
    skip = set()
    for m in TEMPLATE_ARGS.finditer(masked):
        if re.search(r"[\w>]\s*$", masked[:m.start()]) and not re.search(r"\s$", masked[:m.start()]):
            skip.add(m.start())
            skip.add(m.end() - 1)
    for m in re.finditer(r"(?<![<>=!\-])(<=|>=|==|!=|<|>)(?![<>=])", masked):
        if m.start() in skip or m.group(1) in "<>" and masked[m.start() - 1:m.start()] == "-":
            continue
        yield "relational", m.start(), m.group(1), RELATIONAL[m.group(1)]
    # Arithmetic swaps of a spaced binary + or -, and of += / -=.
    for m in re.finditer(r"(?<=[\w\)\]] )([+-])(?= )", masked):
        yield "arithmetic", m.start(), m.group(1), "-" if m.group(1) == "+" else "+"
    for m in re.finditer(r"(?<= )([+-])=(?= )", masked):
        yield "arithmetic", m.start(), m.group(1) + "=", ("-" if m.group(1) == "+" else "+") + "="
    # Logical connectives.
    for m in re.finditer(r"&&|\|\|", masked):
        yield "logical", m.start(), m.group(0), "||" if m.group(0) == "&&" else "&&"
    # Integer constants one up, and one down when above 0.
    for m in re.finditer(r"(?<![\w\.])(0x[0-9A-Fa-f]+|\d+)([uU]?)(?![\w\.])", masked):
        value = int(m.group(1), 0)
        spell = (lambda v: f"0x{v:X}") if m.group(1).startswith("0x") else str
        yield "constant+1", m.start(), m.group(0), spell(value + 1) + m.group(2)
        if value > 0:
            yield "constant-1", m.start(), m.group(0), spell(value - 1) + m.group(2)
    # Negated conditions of if and while.
    for m in re.finditer(r"\b(if|while) \(", masked):
        close = closing_paren(masked, m.end() - 1)
        if close > 0:
            inner = line[m.end():close]
            yield "negate", m.end() - 1, "(" + inner + ")", "(!(" + inner + "))"
    # A result code returned as success.
    for m in re.finditer(r"\breturn (RC_[A-Z_]+|[A-Z]+_[A-Z_]*(FAIL|ERROR|BAD|DAMAGED|SHORT)[A-Z_]*);", masked):
        if m.group(1) != "RC_OK":
            yield "return-ok", m.start(1), m.group(1), "RC_OK" if m.group(1).startswith("RC_") else "0"
    # Deleted statements: a whole one-line call or assignment, or an early return.
    stripped = masked.strip()
    s = STATEMENT.match(masked)
    if s and s.group(2).split(".")[0] not in KEYWORDS and masked.count("(") == masked.count(")"):
        yield "delete", len(s.group(1)), line.strip(), ";"
    e = re.match(r"^(\s*)if \(.*\) return\b[^;]*;\s*$", masked)
    if e and masked.count("(") == masked.count(")") and not stripped.endswith("{"):
        yield "delete", len(e.group(1)), line.strip(), ";"


def all_sites(top):
    for area, files in AREAS.items():
        for rel in files:
            path = top / rel
            if not path.exists():
                continue
            text = path.read_text()
            masked = mask_code(text)
            seen = {}
            for number, (line, mline) in enumerate(zip(text.split("\n"), masked.split("\n")), 1):
                for op, column, original, replacement in sites_in_line(line, mline):
                    key_base = f"{rel}|{line.strip()}|{op}|{original}->{replacement}"
                    occurrence = seen.get(key_base, 0)
                    seen[key_base] = occurrence + 1
                    key = f"{key_base}|{occurrence}"
                    yield dict(area=area, file=rel, line=number, column=column, op=op,
                               original=original, replacement=replacement, key=key)


def sampled(site):
    digest = hashlib.sha256((SEED + site["key"]).encode()).digest()
    one_in = SAMPLE_ONE_IN[site["area"]] * (CONSTANT_RATE if site["op"].startswith("constant") else 1)
    return int.from_bytes(digest[:4], "little") % one_in == 0


def mutated_text(text, site):
    lines = text.split("\n")
    line = lines[site["line"] - 1]
    col = site["column"]
    assert line[col:col + len(site["original"])] == site["original"], site
    lines[site["line"] - 1] = line[:col] + site["replacement"] + line[col + len(site["original"]):]
    return "\n".join(lines)


def describe(site):
    return f"{site['file']}:{site['line']}  {site['op']}: {site['original']!r} -> {site['replacement']!r}"

# ---- running


def run(cmd, cwd, timeout, env=None):
    try:
        p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=timeout, env=env)
        return p.returncode, p.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return "timeout", ""


class Worker:
    def __init__(self, root, index):
        self.tree = root / f"tree{index}"
        self.build = self.tree / "build" / "linux-i386"

    def prepare(self, top):
        if self.tree.exists():
            shutil.rmtree(self.tree)
        top_level = lambda d, names: [n for n in names if n in (".git", "node_modules", "out")
                                      or (Path(d) == top and n == "build")]
        shutil.copytree(top, self.tree, ignore=top_level, symlinks=True)
        subprocess.run(["cmake", "--preset", "linux-i386"], cwd=self.tree, check=True,
                       stdout=subprocess.DEVNULL)
        self.build_targets(jobs=4, check=True)

    def build_targets(self, jobs=1, check=False):
        programs = sorted({p for ps in PROGRAMS.values() for p in ps} | set(REPLAYS))
        code, out = run(["cmake", "--build", str(self.build), "-j", str(jobs), "--target",
                         *BUILD_TARGETS, *programs], self.tree, 900)
        if check and code != 0:
            sys.exit(f"the unmutated tree does not build in {self.tree}:\n{out[-3000:]}")
        return code == 0

    def tests_pass(self, area):
        bin_dir = self.build / "bin"
        for program in PROGRAMS[area]:
            code, _ = run([str(bin_dir / program), "--gtest_brief=1"], self.build, TEST_TIMEOUT)
            if code != 0:
                return False, program
        for replay in REPLAYS:
            code, _ = run([str(bin_dir / replay)], self.build, TEST_TIMEOUT)
            if code != 0:
                return False, replay
        code, out = run(["ctest", "-R", TOOL_TESTS, "-j2", "--stop-on-failure",
                         "--timeout", str(TEST_TIMEOUT)], self.build, TEST_TIMEOUT * 4)
        if code != 0:
            return False, "clp end-to-end"
        return True, ""

    def try_mutant(self, site):
        path = self.tree / site["file"]
        original = path.read_text()
        try:
            path.write_text(mutated_text(original, site))
            if not self.build_targets():
                return "not-built", ""
            passed, by = self.tests_pass(site["area"])
            return ("survived", "") if passed else ("killed", by)
        finally:
            path.write_text(original)


def score_lines(results):
    lines = []
    total_k = total_n = 0
    for area in AREAS:
        rs = [r for r in results if r["area"] == area and r["status"] in ("killed", "survived")]
        k = sum(1 for r in rs if r["status"] == "killed")
        n = len(rs)
        total_k += k
        total_n += n
        lines.append(f"{area:8} {k:4}/{n:<4} {100.0 * k / n if n else 0:5.1f}%")
    lines.append(f"{'total':8} {total_k:4}/{total_n:<4} {100.0 * total_k / total_n if total_n else 0:5.1f}%")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--workers", type=int, default=3)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--only", default="", help="a regular expression over file:line")
    parser.add_argument("-o", "--output", default=str(TOP / "build" / "mutation" / "results.tsv"))
    parser.add_argument("--scratch", default=None, help="where the worker copies go")
    parser.add_argument("--score", metavar="TSV", help="score a kept list under today's equivalents")
    parser.add_argument("--tree", default=str(TOP), help="the tree measured (default: this one)")
    args = parser.parse_args()
    if args.score:
        return print_score(read_results(Path(args.score)))
    top = Path(args.tree).resolve()

    sample = [s for s in all_sites(top) if sampled(s)]
    if args.only:
        sample = [s for s in sample if re.search(args.only, f"{s['file']}:{s['line']}")]
    equivalent = [s for s in sample if s["key"] in EQUIVALENT]
    sample = [s for s in sample if s["key"] not in EQUIVALENT]
    if args.list:
        for s in sample:
            print(describe(s))
        for area in AREAS:
            print(f"{area}: {sum(1 for s in sample if s['area'] == area)} mutants", file=sys.stderr)
        return 0

    scratch = Path(args.scratch or tempfile.mkdtemp(prefix="clp-mutation-"))
    scratch.mkdir(parents=True, exist_ok=True)
    workers = [Worker(scratch, i) for i in range(args.workers)]
    for w in workers:  # one at a time: each full build takes the whole -j4
        w.prepare(top)
        ok, by = w.tests_pass("filter")
        if not ok:
            sys.exit(f"the unmutated tree fails {by} in {w.tree}")

    free = list(workers)
    lock = threading.Lock()
    results = []
    started = time.time()

    def one(site):
        with lock:
            w = free.pop()
        try:
            status, by = w.try_mutant(site)
        finally:
            with lock:
                free.append(w)
        with lock:
            results.append(dict(site, status=status, by=by))
            print(f"[{len(results)}/{len(sample)} {time.time() - started:5.0f}s] {status:9} {describe(site)}"
                  + (f"  ({by})" if by else ""), flush=True)

    with ThreadPoolExecutor(max_workers=len(workers)) as pool:
        list(pool.map(one, sample))

    out = Path(args.output)
    out.parent.mkdir(parents=True, exist_ok=True)
    order = {s["key"]: i for i, s in enumerate(sample)}
    results.sort(key=lambda r: order[r["key"]])
    with out.open("w") as f:
        f.write("area\tstatus\tfile\tline\toperator\toriginal\treplacement\tkilled by\tsite\n")
        for r in results:
            f.write(f"{r['area']}\t{r['status']}\t{r['file']}\t{r['line']}\t{r['op']}\t"
                    f"{r['original']}\t{r['replacement']}\t{r['by']}\t{r['key']}\n")
        for s in equivalent:
            f.write(f"{s['area']}\tequivalent\t{s['file']}\t{s['line']}\t{s['op']}\t"
                    f"{s['original']}\t{s['replacement']}\t{EQUIVALENT[s['key']]}\t{s['key']}\n")
    shutil.rmtree(scratch, ignore_errors=True)
    return print_score(read_results(out))


def read_results(path):
    rows = []
    for line in path.read_text().splitlines()[1:]:
        area, status, file, number, op, original, replacement, by, key = line.split("\t")
        if key in EQUIVALENT:
            status, by = "equivalent", EQUIVALENT[key]
        elif status == "equivalent":  # no longer listed as one: measured as it was
            status = "unmeasured"
        rows.append(dict(area=area, status=status, file=file, line=int(number), op=op,
                         original=original, replacement=replacement, by=by, key=key))
    return rows


def print_score(results):
    print("survivors:")
    for r in results:
        if r["status"] == "survived":
            print("  " + describe(r))
    print("equivalent (not counted):")
    for r in results:
        if r["status"] == "equivalent":
            print(f"  {describe(r)}  ({r['by']})")
    print(f"not built (not counted): {sum(1 for r in results if r['status'] == 'not-built')}")
    print("\n".join(score_lines(results)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
