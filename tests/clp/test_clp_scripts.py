#!/usr/bin/python3
"""End-to-end tests of clp as a command in scripts: batches, '-' for standard input and
output, outputs that never replace a file without leave nor the input under any name,
interrupts that leave nothing behind, write errors on standard output, progress and
verbosity. Pictures are judged by Pillow.

Run by ctest with CLP_TOOL and CLP_SAMPLES in the environment; one TestCase per ctest
test, named on the command line."""
import io
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib
from pathlib import Path

from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent))
from clipboard_layouts import CF_DIB, CF_LOCALE, CF_TEXT, NT, WINDOWS3, Entry, clipboard_file, payloads  # noqa: E402
from test_clp import (TOOL, WINDOWS, make_bitfield_dib, masked_colour, on_platform, stderr_on_terminal,  # noqa: E402
                      tool_command)
from test_clp_entries import folders_left, private_folders, windows_temporary_folder  # noqa: E402
FIXED_FILTER = os.environ.get("CLP_FIXED_FILTER", "")
SAMPLES = Path(os.environ.get("CLP_SAMPLES", Path(__file__).resolve().parents[2] / "samples"))


def environment(extra=None):
    env = {k: v for k, v in os.environ.items() if k != "CLP_FILTER"}
    env.update(extra or {})
    return env


def run_clp(*args, cwd=None, stdin=None, stdout=subprocess.PIPE, env=None):
    """Exit status, stdout (bytes) and stderr (text)."""
    done = subprocess.run(tool_command(*args), input=stdin, stdout=stdout, stderr=subprocess.PIPE,
                          cwd=cwd, env=environment(env), timeout=120)
    return done.returncode, done.stdout, done.stderr.decode()


def process_tree(pid):
    """The process and all its descendants (Linux's /proc)."""
    tree, seen = [pid], 0
    while seen < len(tree):
        try:
            for task in os.listdir(f"/proc/{tree[seen]}/task"):
                tree += [int(c) for c in Path(f"/proc/{tree[seen]}/task/{task}/children").read_text().split()]
        except OSError:
            pass
        seen += 1
    return tree


def unnamed_files_in(folder, pids):
    """The unnamed files (O_TMPFILE) that the processes hold open in `folder`."""
    found = []
    for pid in pids:
        try:
            links = [os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")]
        except OSError:
            continue
        found += [link for link in links if link.startswith(f"{folder}/#") and link.endswith(" (deleted)")]
    return found


def writing_into(folder, process, pattern=".*"):
    """Whether the tool is writing a file into `folder`: a hidden temporary name there (Windows,
    or a file system without unnamed files), or an unnamed file its processes hold open."""
    return bool(list(folder.glob(pattern))) or bool(unnamed_files_in(folder.resolve(), process_tree(process.pid)))


def first_dib_image(path_or_bytes):
    """Pillow's reading of the first CF_DIB entry of a 0xC350 file."""
    data = path_or_bytes if isinstance(path_or_bytes, bytes) else Path(path_or_bytes).read_bytes()
    assert data[:2] == b"\x50\xc3"
    for format_id, payload in payloads(data):
        if format_id != CF_DIB:
            continue
        size, bits, used = struct.unpack_from("<I", payload)[0], payload[14], struct.unpack_from("<I", payload, 32)[0]
        colours = used or (1 << bits if bits <= 8 else 0)
        header = b"BM" + struct.pack("<IHHI", 14 + len(payload), 0, 0, 14 + size + 4 * colours)
        image = Image.open(io.BytesIO(header + payload))
        image.load()
        return image
    raise AssertionError("no CF_DIB entry")


def rgb(image):
    return list(image.convert("RGB").getdata())


def noise_dib(width, height):
    """A 24-bit packed DIB of random pixels: slow to compress, so that work takes a while."""
    stride = (3 * width + 3) // 4 * 4
    pixels = os.urandom(stride * height)
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0) + pixels


class ToolTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = Path(self.folder.name)
        (self.dir / "tmp").mkdir()
        (self.dir / "notes.txt").write_text("not a picture\n")
        # Wine keeps its own files in TMPDIR, and takes the Windows temporary folder from
        # its prefix: there the tool's private folders are told apart by their names.
        self.env = {} if WINDOWS else {"TMPDIR": str(self.dir / "tmp")}
        self.private_root = windows_temporary_folder() if WINDOWS else self.dir / "tmp"
        self.private_before = private_folders(self.private_root)

    def tearDown(self):
        self.folder.cleanup()

    def clp(self, *args, **kwargs):
        kwargs.setdefault("env", self.env)
        return run_clp(*args, cwd=self.dir, **kwargs)

    def assertNoTemporaries(self, folder=None):
        """No hidden temporary output, and nothing in the tool's private folder."""
        folder = folder or self.dir
        self.assertEqual([p.name for p in folder.rglob(".*")], [])
        self.assertEqual(list((self.dir / "tmp").iterdir()), [])
        self.assertEqual(folders_left(self.private_root, self.private_before), [])


# --- batches ----------------------------------------------------------------------------

class BatchTest(ToolTest):
    def test_load_goes_on_past_a_failed_file(self):
        (self.dir / "bad.clp").write_bytes(b"\x50\xc3junk")
        inputs = [SAMPLES / "photo-24.clp", self.dir / "bad.clp", SAMPLES / "picture-4.clp", SAMPLES / "text.clp"]
        for jobs, form in ((1, "png"), (3, "png"), (8, "bmp")):
            with self.subTest(jobs=jobs, format=form):
                out = self.dir / f"out-{jobs}"
                status, _, err = self.clp("load", *inputs, "-o", out, "--jobs", jobs, "--format", form)
                self.assertEqual(status, 1, err)
                self.assertIn("bad.clp", err)
                self.assertTrue(err.endswith("clp: 4 files: 3 written, 1 failed\n"), err)
                self.assertEqual(sorted(p.name for p in out.iterdir()),
                                 [f"photo-24.{form}", f"picture-4.{form}", f"text.{form}"])
                for name in ("photo-24", "picture-4"):
                    self.assertEqual(rgb(Image.open(out / f"{name}.{form}")),
                                     rgb(first_dib_image(SAMPLES / f"{name}.clp")), name)
                self.assertNoTemporaries()

    def test_save_goes_on_past_a_failed_file(self):
        inputs = [SAMPLES / "photo.png", self.dir / "notes.txt", SAMPLES / "picture.png"]
        for jobs in (1, 2):
            with self.subTest(jobs=jobs):
                out = self.dir / f"out-{jobs}"
                status, _, err = self.clp("save", *inputs, "-o", out, "--jobs", jobs)
                self.assertEqual(status, 1, err)
                self.assertIn("notes.txt: not a picture clp reads", err)
                self.assertTrue(err.endswith("clp: 3 files: 2 written, 1 failed\n"), err)
                self.assertEqual(sorted(p.name for p in out.iterdir()), ["photo.clp", "picture.clp"])
                for name in ("photo", "picture"):
                    self.assertEqual(rgb(first_dib_image(out / f"{name}.clp")), rgb(Image.open(SAMPLES / f"{name}.png")))

    def test_a_crashed_worker_costs_only_the_file_it_was_on(self):
        # The test filter aborts on a name holding "crash"; it loads anything else.
        names = ["a.clp", "crash.clp", "b.clp", "c.clp", "d.clp"]
        for name in names:
            (self.dir / name).write_bytes(b"any bytes")
        status, _, err = self.clp("load", "--filter", FIXED_FILTER, *names, "-o", "out", "--jobs", 2)
        written = sorted(p.name for p in (self.dir / "out").iterdir())
        if WINDOWS:
            # No fork: the batch runs in the tool's own process, which the crash ends (abort's
            # status 3), after worker 0's share (a, b, d) and before worker 1's (crash, c).
            self.assertEqual((status, written), (3, ["a.png", "b.png", "d.png"]), err)
        else:
            self.assertEqual(status, 1, err)
            self.assertIn("crash.clp: not converted: its worker stopped while converting it", err)
            self.assertTrue(err.endswith("clp: 5 files: 4 written, 1 failed\n"), err)
            self.assertEqual(written, ["a.png", "b.png", "c.png", "d.png"])
        self.assertNoTemporaries()

    def test_a_worker_killed_outright_leaves_nothing(self):
        # SIGKILL leaves a worker no moment to clean up: what it was writing must never have
        # had a name in the folder, or have one the parent removes.
        if WINDOWS:
            self.skipTest("Windows has no worker processes: a batch runs in the tool's own process")
        dib = clipboard_file([Entry(CF_DIB, noise_dib(2048, 2048))])
        inputs = []
        for i in range(4):
            (self.dir / f"in{i}.clp").write_bytes(dib)
            inputs.append(f"in{i}.clp")
        out = self.dir / "out"
        for options in ([], ["--force"]):
            with self.subTest(options=options):
                out.mkdir(exist_ok=True)
                for name in ("in0.png", "in1.png", "in2.png", "in3.png"):
                    (out / name).unlink(missing_ok=True)
                    if options:
                        (out / name).write_bytes(b"old")
                process = subprocess.Popen(tool_command("load", *options, *inputs, "-o", "out", "--jobs", 2),
                                           cwd=self.dir, env=environment(self.env), stderr=subprocess.PIPE)
                killed, deadline = None, time.monotonic() + 60
                while killed is None and process.poll() is None and time.monotonic() < deadline:
                    writers = [pid for pid in process_tree(process.pid)[1:] if unnamed_files_in(out.resolve(), [pid])]
                    if writers:
                        killed = writers[0]
                        os.kill(killed, signal.SIGKILL)
                _, err = process.communicate(timeout=60)
                err = err.decode()
                self.assertIsNotNone(killed, "no worker was seen writing")
                self.assertEqual(process.returncode, 1, err)
                self.assertIn("not converted: its worker stopped while converting it", err)
                self.assertTrue(err.endswith("clp: 4 files: 3 written, 1 failed\n"), err)
                pictures = {p.name: p.read_bytes() for p in out.iterdir()}
                self.assertEqual(len(pictures), 4 if options else 3)
                # The file the killed worker was writing is untouched; the others are whole.
                self.assertEqual(sum(data == b"old" for data in pictures.values()), 1 if options else 0)
                for data in pictures.values():
                    if data != b"old":
                        Image.open(io.BytesIO(data)).load()
                self.assertNoTemporaries(out)

    def test_a_folder_made_for_nothing_is_removed(self):
        bad_dib = struct.pack("<IiiHHIIiiII", 40, 4, 4, 1, 3, 0, 0, 0, 0, 0, 0) + bytes(64)
        (self.dir / "bad.clp").write_bytes(clipboard_file([Entry(CF_DIB, bad_dib)]))
        (self.dir / "kept").mkdir()
        cases = [  # the command line, its folder, whether the folder was there before
            (["load", "bad.clp", "notes.txt", "-o", "new"], "new", False),
            (["load", "bad.clp", "notes.txt", "-o", "new", "--jobs", 2], "new", False),
            (["save", "notes.txt", "-o", "new"], "new", False),
            (["load", "--all", "bad.clp", "-o", "new"], "new", False),
            (["load", "bad.clp", "-o", "kept"], "kept", True),
        ]
        for args, folder, existed in cases:
            with self.subTest(args=args):
                status, _, err = self.clp(*args)
                self.assertEqual(status, 1, err)
                self.assertEqual((self.dir / folder).is_dir(), existed, err)
                if existed:
                    self.assertEqual(list((self.dir / folder).iterdir()), [])
        self.assertNoTemporaries()

    def test_a_second_input_of_the_same_name_is_not_written_over_the_first(self):
        for sub in ("a", "b"):
            (self.dir / sub).mkdir()
        (self.dir / "a" / "x.clp").write_bytes((SAMPLES / "photo-24.clp").read_bytes())
        (self.dir / "b" / "x.clp").write_bytes((SAMPLES / "picture-4.clp").read_bytes())
        status, _, err = self.clp("load", "a/x.clp", "b/x.clp", "-o", "out", "--jobs", 2)
        self.assertEqual(status, 1, err)
        self.assertIn("b/x.clp: would be written as out/x.png, as a/x.clp is", err)
        self.assertIn("2 files: 1 written, 1 failed", err)
        self.assertEqual(rgb(Image.open(self.dir / "out" / "x.png")), rgb(first_dib_image(SAMPLES / "photo-24.clp")))

    def test_existing_outputs_of_a_batch_are_kept_without_force(self):
        (self.dir / "out").mkdir()
        (self.dir / "out" / "photo-24.png").write_bytes(b"keep")
        status, _, err = self.clp("load", SAMPLES / "photo-24.clp", SAMPLES / "picture-4.clp", "-o", "out")
        self.assertEqual((status, (self.dir / "out" / "photo-24.png").read_bytes()), (1, b"keep"), err)
        self.assertIn("1 written, 1 failed", err)
        status, _, err = self.clp("load", "-f", SAMPLES / "photo-24.clp", SAMPLES / "picture-4.clp", "-o", "out")
        self.assertEqual(status, 0, err)
        self.assertEqual(rgb(Image.open(self.dir / "out" / "photo-24.png")), rgb(first_dib_image(SAMPLES / "photo-24.clp")))

    def test_verbosity(self):
        inputs = [SAMPLES / "photo-24.clp", SAMPLES / "nt-xp.clp"]
        cases = [  # options, what stderr holds
            ([], ["clp: 2 files: 2 written, 0 failed", "note: the filter reads only 0xC350"]),
            (["-v"], [f"{inputs[0]} -> out/photo-24.png", f"{inputs[1]} -> out/nt-xp.png", "2 written"]),
            (["-q"], []),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                status, _, err = self.clp("load", "-f", *options, *inputs, "-o", "out", "--jobs", 2)
                self.assertEqual(status, 0, err)
                for text in expected:
                    self.assertIn(text, err)
                if not expected:
                    self.assertEqual(err, "")
        # The single form names its file too.
        status, _, err = self.clp("save", "-v", SAMPLES / "photo.png", "one.clp")
        self.assertEqual((status, err), (0, f"clp: {SAMPLES / 'photo.png'} -> one.clp\n"))
        # Errors are still told under -q.
        status, _, err = self.clp("load", "-q", self.dir / "notes.txt", "-o", "out")
        self.assertEqual(status, 1)
        self.assertIn("notes.txt: cannot load", err)


# --- standard input and output ----------------------------------------------------------

class StreamsTest(ToolTest):
    def test_dash_is_standard_input(self):
        clip = (SAMPLES / "photo-24.clp").read_bytes()
        status, out, err = self.clp("info", "-", stdin=clip)
        self.assertEqual(status, 0, err)
        self.assertTrue(out.startswith(b"standard input: 48 x 32, 24 bpp"), out)
        status, out, err = self.clp("text", "-", stdin=(SAMPLES / "text.clp").read_bytes())
        self.assertEqual(status, 0, err)
        self.assertIn(b"Hello from the clipboard", out)
        status, _, err = self.clp("load", "-", "in.png", stdin=clip)
        self.assertEqual(status, 0, err)
        self.assertEqual(rgb(Image.open(self.dir / "in.png")), rgb(first_dib_image(clip)))
        status, _, err = self.clp("save", "-", "in.clp", stdin=(SAMPLES / "photo.png").read_bytes())
        self.assertEqual(status, 0, err)
        self.assertEqual(rgb(first_dib_image(self.dir / "in.clp")), rgb(Image.open(SAMPLES / "photo.png")))
        self.assertNoTemporaries()

    def test_dash_is_standard_output(self):
        clip = SAMPLES / "picture-4.clp"
        for form in ("png", "bmp"):
            with self.subTest(format=form):
                status, out, err = self.clp("load", clip, "-", "--format", form)
                self.assertEqual(status, 0, err)
                image = Image.open(io.BytesIO(out))
                self.assertEqual(image.format, form.upper())
                self.assertEqual(rgb(image), rgb(first_dib_image(clip)))
        status, out, err = self.clp("save", SAMPLES / "photo.png", "-")
        self.assertEqual(status, 0, err)
        self.assertEqual(rgb(first_dib_image(out)), rgb(Image.open(SAMPLES / "photo.png")))
        # Both ends at once, and nothing named '-' is made.
        status, out, err = self.clp("load", "-", "-", stdin=clip.read_bytes())
        self.assertEqual((status, out[:8]), (0, b"\x89PNG\r\n\x1a\n"), err)
        self.assertFalse((self.dir / "-").exists())
        self.assertNoTemporaries()

    def test_every_write_error_on_standard_output_fails(self):
        cases = [
            ["info", SAMPLES / "photo-24.clp"],
            ["info", "--json", SAMPLES / "photo-24.clp"],
            ["list", SAMPLES / "several.clp"],
            ["text", SAMPLES / "text.clp"],
            ["text", SAMPLES / "text.clp", "-"],
            ["load", SAMPLES / "photo-24.clp", "-"],
            ["save", SAMPLES / "photo.png", "-"],
            ["--help"],
            ["save", "--help"],
        ]
        for args in cases:
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                status, _, err = self.clp(*args, stdout=full)
                self.assertEqual(status, 1, err)
                self.assertIn("standard output: cannot be written", err)
                self.assertNotIn("cannot be written: cannot be written", err)
        self.assertNoTemporaries()

    def test_a_write_error_gives_the_systems_reason(self):
        # A picture larger than stdio's buffer reaches the device while libpng writes it.
        if WINDOWS:
            self.skipTest("no /dev/full under Wine")
        (self.dir / "noise.clp").write_bytes(clipboard_file([Entry(CF_DIB, noise_dib(512, 512))]))
        for args in (["load", "noise.clp", "/dev/full", "--format", "png"],
                     ["load", "noise.clp", "/dev/full", "--format", "bmp"],
                     ["text", SAMPLES / "text.clp", "/dev/full"]):
            with self.subTest(args=args):
                status, _, err = self.clp(*args)
                self.assertEqual(status, 1, err)
                self.assertEqual(err, "clp: /dev/full: cannot be written: No space left on device\n")

    def test_every_verb_names_dash_standard_input(self):
        cases = [  # args, what stderr or stdout begins with
            (["list", "-"], "clp: standard input: not a clipboard file"),
            (["text", "-"], "clp: standard input: not a clipboard file"),
            (["info", "-"], "clp: standard input: cannot describe"),
            (["load", "-", "x.png"], "clp: standard input: cannot load"),
            (["load", "--all", "-", "-o", "all"], "clp: standard input: not a clipboard file"),
            (["save", "-", "x.clp"], "clp: standard input: not a picture clp reads"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                status, _, err = self.clp(*args, stdin=b"not a clipboard file")
                self.assertEqual(status, 1, err)
                self.assertTrue(err.startswith(said), err)
        status, out, _ = self.clp("list", "-", stdin=(SAMPLES / "several.clp").read_bytes())
        self.assertTrue(out.startswith(b"standard input: 0xC350 (Windows 3.x)"), out)
        status, _, err = self.clp("load", "-v", "-", "x.png", stdin=(SAMPLES / "photo-24.clp").read_bytes())
        self.assertEqual((status, err), (0, "clp: standard input -> x.png\n"))
        self.assertNoTemporaries()

    def test_a_fifo_is_read_as_a_stream_by_every_verb(self):
        if WINDOWS:
            self.skipTest("a POSIX FIFO is no Windows pipe")
        whole, picture = (SAMPLES / "several.clp").read_bytes(), (SAMPLES / "photo.png").read_bytes()
        cases = [  # args, what the FIFO gives
            (["list", "fifo"], whole),
            (["text", "fifo", "-f", "out.txt"], whole),
            (["info", "fifo"], whole),
            (["load", "-f", "fifo", "out.png"], whole),
            (["load", "-f", "--entry", "1", "fifo", "out.png"], whole),
            (["load", "-f", "--all", "fifo", "-o", "all"], whole),
            (["save", "-f", "fifo", "out.clp"], picture),
        ]
        for args, data in cases:
            for given in (data, data[:300]):
                with self.subTest(args=args, bytes=len(given)):
                    fifo = self.dir / "fifo"
                    os.mkfifo(fifo)
                    process = subprocess.Popen(tool_command(*args), cwd=self.dir, env=environment(self.env),
                                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    with open(fifo, "wb") as writer:
                        try:
                            writer.write(given)
                        except BrokenPipeError:
                            pass
                    err = process.communicate(timeout=60)[1].decode()
                    fifo.unlink()
                    if given is data:
                        self.assertEqual((process.returncode, err), (0, ""))
                    else:
                        # Cut short, it fails with one message, as a file cut short does.
                        self.assertEqual(process.returncode, 1, err)
                        self.assertEqual(len(err.splitlines()), 1, err)
                        self.assertNotIn("seek", err)
        self.assertNoTemporaries()


# --- limits -----------------------------------------------------------------------------

def png_header_only(width, height, colour_type=2):
    """A PNG of an RGB (or, of colour type 3, a paletted) picture whose header gives this
    size, with one row of its data."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    palette = chunk(b"PLTE", bytes(3 * 2)) if colour_type == 3 else b""
    rows = zlib.compress(bytes(1 + (1 if colour_type == 3 else 3) * width))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + palette + chunk(b"IDAT", rows) +
            chunk(b"IEND", b""))


class LimitsTest(ToolTest):
    def test_limits_are_stated_as_numbers(self):
        header = struct.pack("<IiiHHIIiiII", 40, 20000, 20000, 1, 24, 0, 0, 0, 0, 0, 0)
        # The rows are all there, in a sparse file: 1.2 GB that take no room.
        rows = 60000 * 20000
        (self.dir / "huge.clp").write_bytes(clipboard_file([Entry(CF_DIB, header, length=40 + rows)]))
        with open(self.dir / "huge.clp", "r+b") as f:
            f.truncate(4 + 89 + 40 + rows)
        (self.dir / "long.clp").write_bytes(clipboard_file([Entry(CF_TEXT, b"", length=300 * 1000 * 1000)]))
        with open(self.dir / "long.clp", "r+b") as f:
            f.truncate(4 + 89 + 300 * 1000 * 1000)
        cases = [  # args, standard input, message
            (["info", "-"], b"\x50\xc3" + bytes(256 * 1024 * 1024),
             "standard input: is larger than this tool reads (268435456 bytes, 256 MiB)"),
            (["load", "huge.clp", "huge.png"], None,
             "huge.clp: the first image, 20000 x 20000 is 1200000000 bytes of pixels, more than this tool holds "
             "(268435456 bytes, 256 MiB)"),
            (["text", "long.clp"], None,
             "long.clp: entry 0 (300000000 bytes) is larger than this tool holds in memory (268500992 bytes)"),
            # The same limit, in the same words, from libpng and from WIC.
            (["save", "-", "out.clp"], png_header_only(20000, 20000),
             "standard input: cannot read the PNG file: the picture, 20000 x 20000 is 1200000000 bytes of pixels, "
             "more than this tool holds (268435456 bytes, 256 MiB)"),
            # A paletted picture is held as one byte a pixel.
            (["save", "-", "out.clp"], png_header_only(20000, 20000, colour_type=3),
             "standard input: cannot read the PNG file: the picture, 20000 x 20000 is 400000000 bytes of pixels, "
             "more than this tool holds (268435456 bytes, 256 MiB)"),
        ]
        for args, stdin, message in cases:
            with self.subTest(args=args):
                status, _, err = self.clp(*args, stdin=stdin)
                self.assertEqual(status, 1)
                self.assertIn(message, err)
                self.assertNoTemporaries()

    def test_clipboard_files_of_any_size_are_read_by_every_verb(self):
        """Offsets and lengths of 32 bits: a 0xC350 payload just below 2^31, an NT one near
        4 GiB, in sparse files; only standard input is held to its limit."""
        masks = [0xF800, 0x07E0, 0x001F]
        rows = [[0xF800, 0x07E0, 0x001F, 0xFFFF], [0x0000, 0x8410, 0x1234, 0xABCD]]
        dib = make_bitfield_dib(4, 2, 16, rows, masks)
        expected = [masked_colour(v, masks) for row in rows for v in row]
        layouts = [
            ("w3.clp", WINDOWS3, 89, "<HII", (1 << 31) - 4096),
            ("nt.clp", NT, 172, "<III", (1 << 32) - 4096),
        ]
        for name, file_id, size, layout, at in layouts:
            directory = b"".join(struct.pack(layout, format_id, length, offset).ljust(size, b"\0") for format_id, length, offset in
                                 [(CF_LOCALE, at - 4 - 3 * size, 4 + 3 * size), (CF_DIB, len(dib), at),
                                  (CF_TEXT, 4, at + len(dib))])
            with open(self.dir / name, "wb") as f:
                f.write(struct.pack("<HH", file_id, 3) + directory)
                f.seek(at)
                f.write(dib + b"big\0")
            cases = [
                (["list", name], "  1  CF_DIB (8)  %d bytes at %d  picture (png)" % (len(dib), at)),
                (["info", name], f"{name}: 4 x 2, 16 bpp, BITFIELDS, 16 bytes ({len(dib)} stored), bitmap, entry 1 of 3, masks R 0xF800"),
                (["text", name], "big"),
                (["load", name, "o.png"], None),
                (["load", "--entry", "1", name, "o.png"], None),
                (["load", "--all", "-o", "out", name], None),
            ]
            for args, shown in cases:
                with self.subTest(args=args):
                    status, out, err = self.clp(*args, *(["-f"] if "load" in args else []))
                    self.assertEqual(status, 0, err)
                    if shown is not None:
                        self.assertIn(shown, out if isinstance(out, str) else out.decode())
                    if "load" in args:
                        picture = self.dir / ("out/CF_DIB-1.png" if "--all" in args else "o.png")
                        with Image.open(picture) as image:
                            self.assertEqual(list(image.convert("RGB").getdata()), expected)
                        picture.unlink()
            (self.dir / name).unlink()
        self.assertNoTemporaries()

    def test_memory_running_out_is_a_message_and_exit_1(self):
        # A 32-bit process may find no room for a picture within the limits; here an address
        # space of 150 MB holds the tool but not a raster of 8000 x 8000.
        if WINDOWS:
            self.skipTest("no address-space limit to set for a process under Wine")
        import resource

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (150 * 1024 * 1024, 150 * 1024 * 1024))

        def clp_limited(*args, stdin=None):
            with open(self.dir / stdin, "rb") if stdin else open(os.devnull, "rb") as given:
                done = subprocess.run(tool_command(*args), cwd=self.dir, env=environment(self.env), stdin=given,
                                      capture_output=True, preexec_fn=limited, timeout=120)
            return done.returncode, done.stderr.decode()

        if clp_limited("--version")[0] != 0:
            self.skipTest("the tool does not start within the limit (a sanitizer's shadow memory)")
        Image.new("RGB", (8000, 8000), (10, 20, 30)).save(self.dir / "flat.png")
        # Standard input is copied to a file of the tool's own before the picture is read:
        # that copy goes too as the failure unwinds.
        for args, stdin, shown in ((["save", "flat.png", "flat.clp"], None, "flat.png"),
                                   (["save", "flat.png", "-o", "out"], None, "flat.png"),
                                   (["save", "-", "flat.clp"], "flat.png", "standard input")):
            with self.subTest(args=args):
                status, err = clp_limited(*args, stdin=stdin)
                self.assertEqual(status, 1, err)
                self.assertIn(shown + ": ran out of memory; clp holds pictures of up to 256 MiB of pixels", err)
                self.assertFalse((self.dir / "flat.clp").exists())
                self.assertFalse((self.dir / "out").exists())
                self.assertNoTemporaries()
        # In a batch only the file that ran out fails: the folder the batch made stays for the rest.
        Image.new("RGB", (4, 4), (10, 20, 30)).save(self.dir / "small.png")
        status, err = clp_limited("save", "--jobs", "1", "flat.png", "small.png", "-o", "both")
        self.assertEqual(status, 1, err)
        self.assertIn("flat.png: ran out of memory", err)
        self.assertIn("2 files: 1 written, 1 failed", err)
        self.assertEqual(sorted(p.name for p in (self.dir / "both").iterdir()), ["small.clp"])
        self.assertNoTemporaries()


# --- what an output may replace ---------------------------------------------------------

class ClobberTest(ToolTest):
    def test_an_existing_output_needs_force(self):
        cases = [  # verb and input, output
            (["load", SAMPLES / "photo-24.clp"], "out.png"),
            (["save", SAMPLES / "photo.png"], "out.clp"),
            (["text", SAMPLES / "text.clp"], "out.txt"),
        ]
        for args, output in cases:
            with self.subTest(verb=args[0]):
                (self.dir / output).write_bytes(b"old")
                (self.dir / output).chmod(0o640)
                status, _, err = self.clp(*args, output)
                self.assertEqual((status, (self.dir / output).read_bytes()), (1, b"old"))
                self.assertIn(f"{output}: already exists; --force replaces it", err)
                status, _, err = self.clp(*args, output, "--force")
                self.assertEqual(status, 0, err)
                self.assertNotEqual((self.dir / output).read_bytes(), b"old")
                # A replaced file keeps its permissions; on Windows it gets a new file's.
                (self.dir / "new").write_bytes(b"")
                self.assertEqual((self.dir / output).stat().st_mode & 0o777,
                                 on_platform(0o640, (self.dir / "new").stat().st_mode & 0o777))
                (self.dir / "new").unlink()
        self.assertNoTemporaries()

    def test_the_input_is_never_written_over(self):
        picture = (SAMPLES / "picture.png").read_bytes()
        clip = (SAMPLES / "photo-24.clp").read_bytes()
        cases = [  # verb, input, how the output reaches it
            ("save", "self.png", "same name"),
            ("save", "self.png", "hard link"),
            ("save", "self.png", "symlink"),
            ("load", "self.clp", "hard link"),
            ("load", "self.clp", "symlink"),
            ("text", "self.clp", "symlink"),
        ]
        for verb, name, how in cases:
            with self.subTest(verb=verb, how=how):
                data = picture if name.endswith(".png") else clip
                source = self.dir / name
                source.write_bytes(data)
                output = {"save": "other.clp", "load": "other.png", "text": "other.txt"}[verb]
                target = self.dir / output
                if how == "same name":
                    target = source
                elif how == "hard link":
                    os.link(source, target)
                else:
                    target.symlink_to(name)
                status, _, err = self.clp(verb, "--force", name, target.name)
                self.assertEqual(status, 1, err)
                self.assertIn("is the input file", err)
                self.assertEqual(source.read_bytes(), data)
                for path in (source, target):
                    path.unlink(missing_ok=True)
        self.assertNoTemporaries()

    def test_an_output_made_meanwhile_is_kept(self):
        # Made by someone else while clp works: without --force it is still not replaced.
        Image.frombytes("RGB", (2048, 2048), os.urandom(2048 * 2048 * 3)).save(self.dir / "big.png", compress_level=0)
        process = subprocess.Popen(tool_command("save", "big.png", "out.clp", "--depth", "8"), cwd=self.dir,
                                   env=environment(self.env), stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        while not writing_into(self.dir, process, ".out.clp.*") and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.001)
        (self.dir / "out.clp").write_bytes(b"theirs")
        _, err = process.communicate(timeout=60)
        self.assertEqual((process.returncode, (self.dir / "out.clp").read_bytes()), (1, b"theirs"))
        self.assertIn("out.clp: already exists; --force replaces it", err.decode())
        self.assertNoTemporaries()

    def test_force_over_a_symlink_writes_its_target(self):
        (self.dir / "real").mkdir()
        (self.dir / "real" / "target.clp").write_bytes(b"old")
        (self.dir / "link.clp").symlink_to("real/target.clp")
        (self.dir / "chain.clp").symlink_to("link.clp")
        status, _, err = self.clp("save", "-f", SAMPLES / "photo.png", "chain.clp")
        self.assertEqual(status, 0, err)
        self.assertTrue((self.dir / "chain.clp").is_symlink() and (self.dir / "link.clp").is_symlink())
        self.assertEqual(rgb(first_dib_image(self.dir / "real" / "target.clp")), rgb(Image.open(SAMPLES / "photo.png")))
        self.assertNoTemporaries()
        self.assertNoTemporaries(self.dir / "real")

    def test_a_directory_is_called_one(self):
        (self.dir / "folder.clp").mkdir()
        cases = [
            ["info", "folder.clp"],
            ["list", "folder.clp"],
            ["text", "folder.clp"],
            ["load", "folder.clp", "out.png"],
            ["save", "folder.clp", "out.clp"],
            ["load", SAMPLES / "photo-24.clp", "folder.clp", "--format", "png", "--force"],
            ["save", SAMPLES / "photo.png", "folder.clp", "--force"],
        ]
        for args in cases:
            with self.subTest(args=args):
                status, _, err = self.clp(*args)
                self.assertEqual(status, 1, err)
                self.assertIn("folder.clp: is a directory", err)

    def test_a_device_is_written_in_place(self):
        for args in (["save", SAMPLES / "photo.png", "/dev/null"],
                     ["load", SAMPLES / "photo-24.clp", "/dev/null", "--format", "png"]):
            with self.subTest(verb=args[0]):
                status, _, err = self.clp(*args)
                self.assertEqual(status, 0, err)
                self.assertTrue(Path("/dev/null").is_char_device())


# --- interrupts -------------------------------------------------------------------------

class SignalsTest(ToolTest):
    def interrupt_when_temporary(self, args, folder, number, stdin=None):
        """Runs clp, sends `number` once it writes its output into `folder`; the exit status
        and stderr."""
        with open(stdin or os.devnull, "rb") as source:
            process = subprocess.Popen(tool_command(*args), cwd=self.dir, env=environment(self.env),
                                       stdin=source, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            deadline = time.monotonic() + 60
            while not writing_into(folder, process) and process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.001)
            self.assertIsNone(process.poll(), "clp finished before its temporary file was seen")
            process.send_signal(number)
            _, err = process.communicate(timeout=60)
        return process.returncode, err.decode()

    def test_an_interrupt_leaves_no_file(self):
        big = self.dir / "big.clp"
        big.write_bytes(clipboard_file([Entry(CF_DIB, noise_dib(4096, 4096))]))
        Image.frombytes("RGB", (4096, 4096), os.urandom(4096 * 4096 * 3)).save(self.dir / "big.png", compress_level=0)
        (self.dir / "out").mkdir()
        # Windows has Ctrl+C alone, which Wine raises for SIGINT: there every case is one.
        ctrl_c = (signal.SIGINT, 130)
        cases = [  # args, signal and exit status on Linux, on Windows
            (["save", "big.png", "out/big.clp", "--depth", "8"], *on_platform((signal.SIGINT, 130), ctrl_c)),
            (["load", "big.clp", "out/big.png"], *on_platform((signal.SIGTERM, 143), ctrl_c)),
            (["save", "big.png", "out/big.clp", "--depth", "4"], *on_platform((signal.SIGHUP, 129), ctrl_c)),
            (["extract", "big.clp", "-o", "out"], *on_platform((signal.SIGTERM, 143), ctrl_c)),
            # The copy of standard input is removed as well.
            (["save", "-", "out/big.clp", "--depth", "8"], *on_platform((signal.SIGINT, 130), ctrl_c)),
        ]
        for args, number, expected in cases:
            with self.subTest(args=args, signal=number.name):
                stdin = self.dir / "big.png" if args[1] == "-" else None
                status, _ = self.interrupt_when_temporary(args, self.dir / "out", number, stdin)
                self.assertEqual(status, expected)
                self.assertEqual(list((self.dir / "out").iterdir()), [])
                self.assertNoTemporaries()

    def test_a_crash_leaves_no_file(self):
        # The test filter aborts in fltSave when told to, as it writes the temporary output.
        env = {**self.env, "CLP_FIXED_FILTER_CRASH": "1"}
        status, _, err = self.clp("save", "--filter", FIXED_FILTER, SAMPLES / "photo.png", "crash.clp", env=env)
        self.assertEqual(status, on_platform(-signal.SIGABRT, 3), err)  # abort's status on Windows
        self.assertNoTemporaries()
        self.assertFalse((self.dir / "crash.clp").exists())

    def test_an_interrupted_batch_stops_its_workers(self):
        dib = clipboard_file([Entry(CF_DIB, noise_dib(2048, 2048))])
        inputs = []
        for i in range(8):
            (self.dir / f"in{i}.clp").write_bytes(dib)
            inputs.append(f"in{i}.clp")
        # Into a folder that was there, and into one the batch makes, which it removes
        # again when nothing was written into it.
        for folder, existed in (("out", True), ("new", False)):
            with self.subTest(folder=folder):
                if existed:
                    (self.dir / folder).mkdir()
                status, err = self.interrupt_when_temporary(["load", *inputs, "-o", folder, "--jobs", 4],
                                                            self.dir / folder, signal.SIGINT)
                self.assertEqual(status, 130)
                # The summary so far comes before the exit: as many written as are there.
                summary = re.search(r"clp: 8 files: (\d+) written, 0 failed, (\d+) not converted \(interrupted\)\n$",
                                    err)
                self.assertIsNotNone(summary, err)
                written = int(summary.group(1))
                self.assertEqual(written + int(summary.group(2)), 8)
                time.sleep(0.2)  # a worker left running would go on writing
                left = sorted(p.name for p in (self.dir / folder).iterdir()) if (self.dir / folder).exists() else None
                # Under Wine the file being written keeps its name until the process ends,
                # after the handler, so a folder made for the batch stays, empty.
                removed = None if not existed and not WINDOWS else []
                self.assertEqual(left, removed if written == 0 else left)
                if left is not None:
                    self.assertEqual(len(left), written)
                self.assertNoTemporaries(self.dir / folder if existed or written else self.dir)


# --- progress ---------------------------------------------------------------------------

BAR = re.compile(r"\[[#.]+\] \d+/12 files, [\d.]+/s, \d+:\d\d left")


class ProgressTest(ToolTest):
    def setUp(self):
        super().setUp()
        # Twelve names of one picture that takes a while to write: several seconds in all.
        (self.dir / "noise.clp").write_bytes(clipboard_file([Entry(CF_DIB, noise_dib(2048, 2048))]))
        self.inputs = []
        for i in range(12):
            (self.dir / f"in{i}.clp").symlink_to("noise.clp")
            self.inputs.append(f"in{i}.clp")

    def on_terminal(self, *options):
        """stderr of a batch of several seconds written to a pseudo-terminal."""
        status, shown = stderr_on_terminal(
            tool_command("load", "-f", *options, *self.inputs, "-o", "out", "--jobs", "1"),
            cwd=self.dir, env=environment(self.env), timeout=60)
        self.assertEqual(status, 0)
        return shown

    def test_a_long_batch_shows_a_bar_on_a_terminal_only(self):
        shown = self.on_terminal()
        self.assertRegex(shown, BAR)
        # The bar is cleared before the summary line.
        self.assertIn("\r\x1b[Kclp: 12 files: 12 written, 0 failed", shown)
        self.assertNotRegex(self.on_terminal("-q"), BAR)
        status, _, err = self.clp("load", "-f", *self.inputs, "-o", "out", "--jobs", "1")
        self.assertEqual(status, 0)
        self.assertEqual(err, "clp: 12 files: 12 written, 0 failed\n")


# --- usage ------------------------------------------------------------------------------

class UsageTest(ToolTest):
    def test_usage_errors_exit_2_before_any_input_is_read(self):
        # A FIFO nobody writes: reading it would hang the tool.
        os.mkfifo(self.dir / "fifo.clp")
        cases = [
            ["load", "fifo.clp", "-o", "out", "--bogus"],
            ["load", "fifo.clp", "-o", "out", "--jobs"],
            ["load", "fifo.clp", "-o", "out", "--jobs", "0"],
            ["load", "fifo.clp", "-o", "out", "--jobs", "many"],
            ["load", "fifo.clp", "out.png", "--jobs", "2"],
            ["load", "fifo.clp", "-o", "out", "--format", "gif"],
            ["load", "fifo.clp", "-", "-o", "out"],
            ["load", "fifo.clp", "-o", "-"],
            ["load", "fifo.clp", "-q", "-v", "out.png"],
            ["save", "fifo.clp", "a.png", "b.png"],
            ["save", "fifo.clp", "-o"],
            ["save", "fifo.clp", "-o", "out", "--jobs", "-3"],
            ["save", "fifo.clp", "out.clp", "--format", "png"],
            ["text", "fifo.clp", "--format", "png"],
            # An output named for another format than it would hold.
            ["load", "fifo.clp", "y.png", "--format", "bmp"],
            ["load", "fifo.clp", "y.BMP", "--format", "png"],
            ["text", "fifo.clp", "o.png"],
            ["text", "fifo.clp", "o.clp"],
            # -o naming a file, not a folder.
            ["load", "fifo.clp", "-o", "notes.txt"],
            ["load", "--all", "fifo.clp", "-o", "notes.txt"],
            ["save", "fifo.clp", "-o", "notes.txt"],
        ]
        for args in cases:
            with self.subTest(args=args):
                status, _, err = self.clp(*args)
                self.assertEqual(status, 2, err)
                self.assertIn("Try 'clp", err)
                self.assertFalse((self.dir / "out").exists())

    def test_the_words_of_usage_errors(self):
        cases = [
            (["load", "x.clp", "y.png", "--format", "bmp"],
             "the output 'y.png' is named as a PNG picture, but would hold a BMP picture; name it .bmp"),
            (["text", "x.clp", "o.png"], "the output 'o.png' is named as a PNG picture, but would hold UTF-8 text; "
                                         "name it .txt"),
            (["save", "x.png", "-o", "notes.txt"], "-o names the folder to write into, and 'notes.txt' is a file"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                status, _, err = self.clp(*args)
                self.assertEqual((status, err), (2, f"clp: {said}\nTry 'clp {args[0]} --help'.\n"))

    def test_a_picture_is_not_written_to_a_terminal(self):
        for args in (["load", SAMPLES / "photo-24.clp", "-"], ["load", SAMPLES / "photo-24.clp", "-", "--format", "bmp"],
                     ["save", SAMPLES / "photo.png", "-"]):
            with self.subTest(args=args):
                leader, follower = pty.openpty()
                process = subprocess.Popen(tool_command(*args), cwd=self.dir, env=environment(self.env),
                                           stdout=follower, stderr=subprocess.PIPE)
                os.close(follower)
                err = process.communicate(timeout=60)[1].decode()
                shown = b""
                while select.select([leader], [], [], 0.2)[0]:
                    try:
                        chunk = os.read(leader, 4096)
                    except OSError:
                        break
                    if not chunk:
                        break
                    shown += chunk
                os.close(leader)
                self.assertEqual(process.returncode, 2, err)
                self.assertIn("standard output is a terminal", err)
                self.assertNotIn(b"PNG", shown)
                self.assertNotIn(b"BM", shown)
        # Text is for terminals.
        status, shown = stderr_on_terminal(tool_command("text", SAMPLES / "text.clp", "-"))
        self.assertEqual(status, 0)

    def test_help_names_the_new_options(self):
        for verb, words in (("load", ["--jobs", "--format", "--force", "--quiet", "--verbose", "-o DIR"]),
                            ("save", ["--jobs", "--force", "--quiet", "--verbose", "-o DIR"]),
                            ("text", ["--force"])):
            with self.subTest(verb=verb):
                status, out, _ = self.clp(verb, "--help")
                self.assertEqual(status, 0)
                for word in words:
                    self.assertIn(word, out.decode())


if __name__ == "__main__":
    unittest.main()
