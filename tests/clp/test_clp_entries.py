#!/usr/bin/python3
"""End-to-end tests of what clp reads from a clipboard file's directory: 'clp list',
'clp text', 'clp load --entry N' and '--all', NT files, and info's entry facts.

The fixture files are laid out by clipboard_layouts.py from the published layouts; the
expected texts come from Python's own codecs, the expected pictures from Pillow. Run by
ctest like test_clp.py, one TestCase per ctest test."""
import getpass
import json
import os
import struct
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from clipboard_layouts import (CF_BITMAP, CF_DIB, CF_DIBV5, CF_HDROP, CF_LOCALE, CF_PALETTE, CF_OEMTEXT, CF_TEXT, CF_UNICODETEXT, NT, NT2,
                               WINDOWS3, Entry, clipboard_file, format_name, read_directory)
from test_clp import (SAMPLES, TOOL, WINDOWS, ToolTest, dib_image, grey_palette, make_bitfield_dib, make_dib,
                      masked_colour, rgb_pixels, run_clp, stderr_on_terminal, tool_command)

from PIL import Image

KINDS = {WINDOWS3: "0xC350 (Windows 3.x)", NT: "0xC351 (Windows NT family)", NT2: "0xC352 (Windows NT family)"}
NT_NOTE = "  note: the filter reads only 0xC350 files; clp reads this one's text and bitmaps itself\n"


def small_bitmap():
    return make_dib(4, 2, 8, [[0, 1, 2, 3], [3, 0, 1, 2]], grey_palette(256, 60))


def wide_bitmap():
    return make_dib(5, 3, 24, [[(10 * x, 40 * y, 200) for x in range(5)] for y in range(3)], [])


# What 'clp list' says 'clp extract' makes of each kind. clp.exe draws no SVG of a metafile.
def metafile_words(extension):
    if WINDOWS:
        return f"metafile ({extension}; no svg: clp.exe plays metafiles with GDI, which draws none)"
    return f"metafile ({extension}, svg)"


LISTED = {CF_TEXT: "text", CF_OEMTEXT: "text", CF_UNICODETEXT: "text", 0x81: "text",
          CF_DIB: "picture (png)", CF_DIBV5: "picture (png)", CF_BITMAP: "picture (png)", 0x82: "picture (png)",
          CF_PALETTE: "palette", CF_HDROP: "file names",
          3: metafile_words("wmf"), 0x83: metafile_words("wmf"), 14: metafile_words("emf"), 0x8E: metafile_words("emf")}
LISTED_NAMES = {"rich text format": "file (rtf)", "html format": "file (html)", "png": "file (png)",
                "image/png": "file (png)", "jfif": "file (jpg)", "gif": "file (gif)", "image/bmp": "file (bmp)"}
# The kinds 'clp load --all' writes as pictures, a 0xC350 file's CF_TEXT besides.
ALL_PICTURES = {CF_DIB, CF_DIBV5, CF_BITMAP, 0x82, 3, 0x83, 14, 0x8E}
ALL_PICTURE_NAMES = {"png", "image/png", "jfif", "gif", "image/bmp"}


def expected_use(file_id, format_id, name="", payload=b""):
    if format_id == CF_LOCALE:
        lcid = struct.unpack_from("<I", payload)[0]
        return f"locale 0x{lcid:04X}" + (" en-US (English, United States)" if lcid == 0x409 else "")
    listed = LISTED.get(format_id) or (0xC000 <= format_id and LISTED_NAMES.get(name.lower()))
    return listed or "nothing: no reader for this format"


def loaded_by_all(file_id, format_id, name=""):
    return (format_id in ALL_PICTURES or (format_id == CF_TEXT and file_id == WINDOWS3)
            or (0xC000 <= format_id and name.lower() in ALL_PICTURE_NAMES))


def expected_listing(path, shown):
    """The lines 'clp list' prints for a sound file, from the layouts alone."""
    data = Path(path).read_bytes()
    file_id, _, entries = read_directory(data)
    lines = f"{shown}: {KINDS[file_id]}, {len(entries)} entr{'y' if len(entries) == 1 else 'ies'}\n"
    if file_id != WINDOWS3:
        lines += NT_NOTE
    for i, (format_id, length, offset, name) in enumerate(entries):
        lines += (f"  {i}  {format_name(format_id, name)} ({format_id})  {length} bytes at {offset}  "
                  f"{expected_use(file_id, format_id, name, data[offset:offset + length])}\n")
    return lines


def mixed_entries():
    return [
        Entry(CF_OEMTEXT, b"oem\0"),
        Entry(CF_LOCALE, struct.pack("<I", 0x409)),
        Entry(0xC1F0, b"{\\rtf1}", name="Rich Text Format"),
        Entry(0xC2AA, b"x", name="Caf\u00e9 \u20ac"),  # a stored name in the file's own encoding
        Entry(0xC000, b"r", name="Lowest registered"), Entry(0xBFFF, b""),  # either side of the registered range
        Entry(CF_BITMAP, b"\0" * 8), Entry(0x83, b""), Entry(0x2A0, b"p"), Entry(0x301, b"g"), Entry(0x99, b""),
        Entry(0x42, b""),
        Entry(CF_DIB, small_bitmap()),
        Entry(CF_TEXT, b"ansi\r\n\0"),
        Entry(CF_UNICODETEXT, "wide\0".encode("utf-16-le")),
    ]


ALL_KINDS = (WINDOWS3, NT, NT2)

# Stored names that could drive a terminal, as 'clp list' and the messages show them: ESC
# as \e, other C0 controls and DEL as \xNN, C1 controls as \uNNNN, the rest as it is.
# (label, the kinds of file whose names can hold it, name, shown)
CONTROL_NAMES = [
    ("a colour sequence", ALL_KINDS, "\x1b[31mred\x1b[0m", "\\e[31mred\\e[0m"),
    ("a window title ended by BEL", ALL_KINDS, "\x1b]0;owned\x07", "\\e]0;owned\\x07"),
    ("other C0 controls", ALL_KINDS, "a\tb\nc\rd\x01", "a\\x09b\\x0ac\\x0dd\\x01"),
    ("DEL", ALL_KINDS, "x\x7fy", "x\\x7fy"),
    # A UTF-16 name can hold C1 controls; a 0xC350 name's bytes 0x80 to 0x9F are Windows-1252.
    ("C1 controls", (NT, NT2), "\u009b2J\u0085", "\\u009b2J\\u0085"),
    ("8-bit bytes of the C1 range", (WINDOWS3,), "\u203a2J\u2026", "\u203a2J\u2026"),
    ("printable text and backslashes", ALL_KINDS, "Caf\u00e9 \\e \u20ac", "Caf\u00e9 \\e \u20ac"),
]


class ListTest(ToolTest):
    def write(self, name, data):
        (self.dir / name).write_bytes(data)
        return name

    def test_every_entry_of_each_kind_of_file(self):
        files = {f"{kind:x}.clp": clipboard_file(mixed_entries(), file_id=kind) for kind in (WINDOWS3, NT, NT2)}
        for name, data in files.items():
            with self.subTest(file=name):
                self.write(name, data)
                status, out, err = run_clp("list", name, cwd=self.dir)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(out, expected_listing(self.dir / name, name))

    def test_samples_are_listed_as_their_layouts_say(self):
        samples = sorted(SAMPLES.glob("*.clp"))
        status, out, err = run_clp("list", *[s.name for s in samples], cwd=SAMPLES)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "".join(expected_listing(s, s.name) for s in samples))

    def test_json_gives_each_entry(self):
        name = self.write("nt.clp", clipboard_file(mixed_entries(), file_id=NT))
        status, out, _ = run_clp("list", "--json", name, cwd=self.dir)
        self.assertEqual(status, 0)
        listing = json.loads(out)
        _, count, entries = read_directory((self.dir / name).read_bytes())
        self.assertEqual({k: listing[k] for k in ("file", "fileId", "filterReads", "declaredCount", "damage")},
                         {"file": name, "fileId": NT, "filterReads": False, "declaredCount": count, "damage": None})
        for i, (entry, (format_id, length, offset, stored)) in enumerate(zip(listing["entries"], entries)):
            data = (self.dir / name).read_bytes()
            use = expected_use(NT, format_id, stored, data[offset:offset + length])
            self.assertEqual(entry, {"index": i, "formatId": format_id, "format": format_name(format_id, stored),
                                     "name": stored, "length": length, "offset": offset,
                                     "picture": loaded_by_all(NT, format_id, stored),
                                     "text": format_id in (CF_TEXT, CF_OEMTEXT, CF_UNICODETEXT),
                                     "reason": None if "nothing" not in use else "no reader for this format",
                                     "extract": None if "nothing" in use else use})

    def test_damaged_directories_list_what_comes_before_the_damage(self):
        good = [Entry(CF_TEXT, b"a\0"), Entry(CF_DIB, small_bitmap())]
        short_directory = clipboard_file(good)[:4 + 89 * 2 + 40]
        short_directory = struct.pack("<HH", WINDOWS3, 5) + short_directory[4:]
        cases = [
            ("fewer entries than declared", clipboard_file(good, count=3)[:4 + 89 * 2 + 10],
             2, "damaged directory: it declares 3 entries, but the file holds only 2 whole ones"),
            ("cut inside the directory", short_directory,
             2, "damaged directory: it declares 5 entries, but the file holds only 2 whole ones"),
            ("a payload beyond the end", clipboard_file(good + [Entry(CF_TEXT, b"abc", length=4000)]),
             3, "entry 2's payload (4000 bytes at "),
            # The directory ends before an entry that points outside the payloads: such an
            # entry is bytes of a payload read as one.
            ("an offset beyond the end", clipboard_file(good + [Entry(CF_DIB, b"", length=40, offset=10 ** 6)]),
             2, "entry 2's offset (1000000) lies past the end of the file"),
            ("an offset inside the directory", clipboard_file(good + [Entry(CF_TEXT, b"", offset=50), good[0]]),
             2, "entry 2's offset (50) lies inside the directory (its entries up to this one end at 271)"),
            ("a count that reaches into the payloads", clipboard_file([good[0], Entry(CF_LOCALE, bytes(200))], count=3),
             2, "entry 2's offset (0) lies inside the directory (its entries up to this one end at 271)"),
            # Room for three entries, the third of them payload bytes: two are listed, and said.
            ("a count past the directory's end", clipboard_file([Entry(CF_DIB, wide_bitmap()), good[0]], count=50),
             2, "damaged directory: it declares 50 entries, but the file holds only 2 whole ones"),
            ("an NT name with no NUL in its 79 units",
             clipboard_file([Entry(0xC100, b"x", raw_name=("N" * 79).encode("utf-16-le") + b"\0\0")], file_id=NT),
             1, "damaged directory: entry 0's name is not terminated"),
            ("a name with no NUL", clipboard_file([Entry(0xC100, b"x", raw_name=b"N" * 79)]),
             1, "damaged directory: entry 0's name is not terminated"),
        ]
        for label, data, listed, message in cases:
            with self.subTest(label):
                name = self.write("damaged.clp", data)
                status, out, err = run_clp("list", name, cwd=self.dir)
                self.assertEqual(status, 1)
                self.assertIn(message, err)
                self.assertEqual(len(out.replace(NT_NOTE, "").splitlines()), 1 + listed, out)
        # The unterminated name is shown as far as the entry holds it.
        self.assertIn("  0  " + "N" * 79 + " (49408)", out)

    def test_names_that_could_drive_a_terminal_are_escaped(self):
        for file_id in ALL_KINDS:
            with self.subTest(kind=hex(file_id)):
                cases = [(label, name, shown) for label, kinds, name, shown in CONTROL_NAMES if file_id in kinds]
                entries = [Entry(0xC100 + i, b"x", name=name) for i, (_, name, _) in enumerate(cases)]
                listed = self.write("names.clp", clipboard_file(entries, file_id=file_id))
                status, out, err = run_clp("list", listed, cwd=self.dir)
                self.assertEqual((status, err), (0, ""))
                lines = out.split("\n")[1 if file_id == WINDOWS3 else 2:]
                for i, (label, _, shown) in enumerate(cases):
                    self.assertTrue(lines[i].startswith(f"  {i}  {shown} ({0xC100 + i})  "), (label, lines[i]))
                # JSON has escapes of its own: the names come back as stored.
                status, out, _ = run_clp("list", "--json", listed, cwd=self.dir)
                self.assertEqual([e["name"] for e in json.loads(out)["entries"]], [name for _, name, _ in cases])

    def test_messages_quote_stored_names_escaped(self):
        self.write("names.clp", clipboard_file([Entry(0xC100, b"x", name="\x1b[31mred\x07")]))
        cases = [
            (["text", "--entry", "0", "names.clp"], "clp: names.clp: entry 0 is \\e[31mred\\x07, not text\n"),
            (["load", "--entry", "0", "names.clp", "o.png"],
             "clp: names.clp: entry 0 (\\e[31mred\\x07) cannot be loaded: no reader for this format\n"),
        ]
        for args, message in cases:
            with self.subTest(args[0]):
                status, out, err = run_clp(*args, cwd=self.dir)
                self.assertEqual((status, out, err), (1, "", message))

    def test_escaped_on_a_terminal_too(self):
        entries = [Entry(0xC100, b"x", name="\x1b]0;owned\x07\x1b[2J"), Entry(0xC101, b"y", name="\u009b31m")]
        self.write("names.clp", clipboard_file(entries, file_id=NT))
        status, shown = stderr_on_terminal(tool_command("list", "names.clp"), cwd=self.dir, stdout_too=True)
        self.assertEqual(status, 0)
        self.assertIn("  0  \\e]0;owned\\x07\\e[2J (49408)", shown)
        self.assertIn("  1  \\u009b31m (49409)", shown)
        status, shown = stderr_on_terminal(tool_command("text", "--entry", "0", "names.clp"), cwd=self.dir)
        self.assertEqual(status, 1)
        self.assertIn("entry 0 is \\e]0;owned\\x07\\e[2J, not text", shown)
        for control in ("\x1b]", "\x1b[2J", "\x07", "\u009b"):
            self.assertNotIn(control, shown)

    @unittest.skipIf(WINDOWS, "a Windows file name holds no control characters and no bytes outside UTF-16")
    def test_paths_are_escaped(self):
        # \udcNN is the byte NN in a name that is no UTF-8: here a stray byte, a surrogate and
        # an overlong form, each byte escaped; well-formed UTF-8 stays.
        name = "in\x1b[1m\x07\udcff\udced\udca0\udc80\udcc0\udcaf\U0001F600.clp"
        shown = "in\\e[1m\\x07\\xff\\xed\\xa0\\x80\\xc0\\xaf\U0001F600.clp"
        (self.dir / name).write_bytes(clipboard_file([Entry(CF_DIB, small_bitmap())]))
        (self.dir / "bad\x1b[2J.clp").write_text("no clipboard")
        status, out, err = run_clp("list", name, cwd=self.dir)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith(f"{shown}: 0xC350 (Windows 3.x), 1 entry\n"), out)
        status, out, err = run_clp("info", name, cwd=self.dir)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith(f"{shown}: 4 x 2, 8 bpp, None, "), out)
        status, out, err = run_clp("list", "bad\x1b[2J.clp", cwd=self.dir)
        self.assertEqual((status, out), (1, ""))
        self.assertTrue(err.startswith("clp: bad\\e[2J.clp: not a clipboard file"), err)

    def test_payload_beyond_the_end_is_marked_unusable(self):
        name = self.write("beyond.clp", clipboard_file([Entry(CF_DIB, small_bitmap(), length=10 ** 6)]))
        status, out, _ = run_clp("list", "--json", name, cwd=self.dir)
        self.assertEqual(status, 1)
        entry = json.loads(out)["entries"][0]
        self.assertEqual((entry["picture"], entry["text"], entry["reason"]),
                         (False, False, "its payload runs past the end of the file"))

    def test_65535_entries(self):
        entries = [Entry(CF_LOCALE if i % 2 else CF_TEXT, b"") for i in range(65535)]
        name = self.write("many.clp", clipboard_file(entries))
        status, out, err = run_clp("list", name, cwd=self.dir)
        self.assertEqual((status, err), (0, ""))
        lines = out.splitlines()
        self.assertEqual((len(lines), lines[0]), (65536, "many.clp: 0xC350 (Windows 3.x), 65535 entries"))
        self.assertEqual(lines[-1], f"  65534  CF_TEXT (1)  0 bytes at {4 + 89 * 65535}  text")

    def test_files_that_fail_do_not_stop_the_others(self):
        self.write("notes.txt", b"plain text")
        status, out, err = run_clp("list", "notes.txt", SAMPLES / "text.clp", cwd=self.dir)
        self.assertEqual(status, 1)
        self.assertIn("notes.txt: not a clipboard file", err)
        self.assertTrue(out.startswith(f"{SAMPLES / 'text.clp'}: 0xC350"), out)
        status, out, _ = run_clp("list", "--json", "notes.txt", cwd=self.dir)
        self.assertEqual((status, json.loads(out)["file"]), (1, "notes.txt"))


class TextTest(ToolTest):
    def text_of(self, entries, *options, file_id=WINDOWS3):
        """Status, the text written (as bytes, line ends untouched) and stderr."""
        (self.dir / "t.clp").write_bytes(clipboard_file(entries, file_id=file_id))
        out = self.dir / "out.txt"
        out.unlink(missing_ok=True)
        status, stdout, err = run_clp("text", *options, "t.clp", "out.txt", cwd=self.dir)
        self.assertEqual(stdout, "")
        return status, out.read_bytes() if out.exists() else b"", err

    def test_texts_are_written_as_utf8(self):
        every_byte = bytes(range(1, 256))
        wide = "A\u00e9\u20ac\U0001F600\r\nz"
        cases = [
            ("Windows-1252, every byte", [Entry(CF_TEXT, every_byte + b"\0")], [],
             every_byte.decode("cp1252", errors="replace").replace("\r\n", "\n")),
            ("code page 437, every byte", [Entry(CF_OEMTEXT, every_byte)], [],
             every_byte.decode("cp437").replace("\r\n", "\n")),
            ("UTF-16LE with a pair", [Entry(CF_UNICODETEXT, (wide + "\0tail").encode("utf-16-le"))], [],
             wide.replace("\r\n", "\n")),
            ("CR LF kept", [Entry(CF_TEXT, b"a\r\nb\r\r\nc\n\rd\0")], ["--crlf"], "a\r\nb\r\r\nc\n\rd"),
            ("CR LF to LF, lone CRs stay", [Entry(CF_TEXT, b"a\r\nb\r\r\nc\n\rd\0")], [], "a\nb\r\nc\n\rd"),
            ("CR LF first and last", [Entry(CF_TEXT, b"\r\nmid\r\n\0")], [], "\nmid\n"),
            ("UTF-16 CR LF first and last", [Entry(CF_UNICODETEXT, "\r\nmid\r\n\0".encode("utf-16-le"))], [], "\nmid\n"),
            ("no NUL: the entry's end", [Entry(CF_TEXT, b"no terminator"), Entry(CF_LOCALE, b"\0\0\0\0")], [],
             "no terminator"),
            ("ends at the first NUL", [Entry(CF_TEXT, b"one\0two\0")], [], "one"),
            ("an empty text", [Entry(CF_TEXT, b"")], [], ""),
            ("only a NUL", [Entry(CF_UNICODETEXT, b"\0\0")], [], ""),
            ("lone surrogates", [Entry(CF_UNICODETEXT, struct.pack("<7H", 0x41, 0xD800, 0x42, 0xDC00, 0xDC00,
                                                                   0xD83D, 0xD800))], [],
             "A\ufffdB\ufffd\ufffd\ufffd\ufffd"),
            ("a trailing odd byte", [Entry(CF_UNICODETEXT, b"A\0B")], [], "A\ufffd"),
            ("UTF-16 first, whatever the order",
             [Entry(CF_OEMTEXT, b"oem\0"), Entry(CF_TEXT, b"ansi\0"), Entry(CF_UNICODETEXT, "wide".encode("utf-16-le"))],
             [], "wide"),
            ("then CF_TEXT", [Entry(CF_OEMTEXT, b"oem\0"), Entry(CF_TEXT, b"ansi\0")], [], "ansi"),
            ("--entry picks one", [Entry(CF_UNICODETEXT, b"w\0"), Entry(CF_OEMTEXT, b"\xc9\xcd\xbb\0")],
             ["--entry", "1"], "\u2554\u2550\u2557"),
        ]
        for label, entries, options, expected in cases:
            for file_id in (WINDOWS3, NT2):
                with self.subTest(label, kind=hex(file_id)):
                    status, out, err = self.text_of(entries, *options, file_id=file_id)
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(out, expected.encode("utf-8"))

    def test_text_goes_to_a_file(self):
        (self.dir / "t.clp").write_bytes(clipboard_file([Entry(CF_TEXT, b"caf\xe9\r\n\0")], file_id=NT))
        status, out, err = run_clp("text", "t.clp", "out.txt", cwd=self.dir)
        self.assertEqual((status, out, err), (0, "", ""))
        self.assertEqual((self.dir / "out.txt").read_bytes(), "caf\u00e9\n".encode())
        self.assertOnlyFiles("t.clp", "out.txt")

    def test_errors(self):
        no_text = [Entry(CF_DIB, small_bitmap()), Entry(CF_LOCALE, b"\0\0\0\0")]
        cases = [
            ("no text entry", no_text, [], 1, "holds no text entry"),
            ("--entry not text", no_text, ["--entry", "0"], 1, "entry 0 is CF_DIB, not text"),
            ("--entry beyond the directory", no_text, ["--entry", "2"], 1, "has no entry 2 (it has 2"),
            ("--entry not a number", no_text, ["--entry", "x"], 2, "--entry needs an index"),
            ("text past the end", [Entry(CF_TEXT, b"abc", length=99)], [], 1, "entry 0's text runs past the end"),
        ]
        for label, entries, options, expected_status, message in cases:
            with self.subTest(label):
                status, out, err = self.text_of(entries, *options)
                self.assertEqual((status, out), (expected_status, b""))
                self.assertIn(message, err)

    def test_dash_and_no_output_mean_standard_output(self):
        (self.dir / "t.clp").write_bytes(clipboard_file([Entry(CF_OEMTEXT, b"\x80x\0")]))
        for args in (["t.clp"], ["t.clp", "-"]):
            status, out, err = run_clp("text", *args, cwd=self.dir)
            self.assertEqual((status, out, err), (0, "\u00c7x", ""))


def private_folders(folder):
    return sorted(p.name for p in folder.iterdir() if p.name.startswith("clp."))


def folders_left(folder, before):
    """The private folders made since `before` that stay: on Windows the folder is shared
    with other tests' tools, whose folders go within moments."""
    deadline = time.monotonic() + 5
    while set(private_folders(folder)) - set(before) and time.monotonic() < deadline:
        time.sleep(0.1)
    return sorted(set(private_folders(folder)) - set(before))


def windows_temporary_folder():
    """Where clp.exe makes its private folders: Wine takes it from its prefix's registry."""
    prefix = Path(os.environ.get("CLP_WINEPREFIX", Path(TOOL).resolve().parents[1] / "wineprefix"))
    return prefix / "drive_c" / "users" / getpass.getuser() / "Temp"


class LoadEntryTest(ToolTest):
    def load(self, data, *args, env=None):
        (self.dir / "in.clp").write_bytes(data)
        if WINDOWS:
            temporary = windows_temporary_folder()
            environment = dict(env or {})
        else:
            temporary = self.dir / "tmp"
            temporary.mkdir(exist_ok=True)
            environment = {"TMPDIR": str(temporary), **(env or {})}
        before = private_folders(temporary)
        status, out, err = run_clp("load", "--force", *args, cwd=self.dir, env=environment)
        # The one-entry file handed to the filter goes with its folder, on every path.
        self.assertEqual(folders_left(temporary, before), [])
        return status, out, err

    def assertPictureIs(self, png, payload):
        with Image.open(self.dir / png) as image:
            self.assertEqual(rgb_pixels(image), rgb_pixels(dib_image(payload)))

    def test_entry_n_is_loaded_whatever_comes_first(self):
        data = clipboard_file([Entry(CF_TEXT, b"first\0"), Entry(CF_OEMTEXT, b"o\0"), Entry(CF_DIB, wide_bitmap()),
                               Entry(CF_DIB, small_bitmap())])
        for index, payload in [(2, wide_bitmap()), (3, small_bitmap())]:
            with self.subTest(entry=index):
                status, _, err = self.load(data, "--entry", str(index), "in.clp", "out.png")
                self.assertEqual((status, err), (0, ""))
                self.assertPictureIs("out.png", payload)
        status, _, err = self.load(data, "--entry", "0", "in.clp", "text.bmp")
        self.assertEqual((status, err), (0, ""))
        with Image.open(self.dir / "text.bmp") as image:
            self.assertEqual(image.size, (9 * 5, 18))  # the kernel's reference metrics

    def test_all_writes_every_picture(self):
        data = clipboard_file([Entry(CF_OEMTEXT, b"o\0"), Entry(CF_DIB, wide_bitmap()), Entry(CF_TEXT, b"ab\0"),
                               Entry(CF_LOCALE, b"\0\0\0\0"), Entry(CF_DIB, small_bitmap())])
        status, _, err = self.load(data, "--all", "-o", "out", "in.clp")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(sorted(p.name for p in (self.dir / "out").iterdir()),
                         ["CF_DIB-1.png", "CF_DIB-4.png", "CF_TEXT-2.png"])
        self.assertPictureIs("out/CF_DIB-1.png", wide_bitmap())
        self.assertPictureIs("out/CF_DIB-4.png", small_bitmap())

    def test_a_partly_failed_all_keeps_what_it_wrote_and_names_what_failed(self):
        huge = struct.pack("<IiiHHIIiiII", 40, 20000, 20000, 1, 24, 0, 0, 0, 0, 0, 0) + bytes(64)
        data = clipboard_file([Entry(CF_DIB, wide_bitmap()), Entry(CF_TEXT, b"\r\r\r\0"), Entry(CF_DIB, huge),
                               Entry(CF_DIB, small_bitmap())])
        status, _, err = self.load(data, "--all", "-o", "out", "in.clp")
        self.assertEqual(status, 1, err)
        self.assertEqual(sorted(p.name for p in (self.dir / "out").iterdir()), ["CF_DIB-0.png", "CF_DIB-3.png"])
        self.assertPictureIs("out/CF_DIB-3.png", small_bitmap())
        self.assertIn("in.clp (entry 1): the entry is 0 x 18: there are no pixels to load", err)
        self.assertIn("in.clp (entry 2): cannot load it: damaged entry: its 104 bytes end before its 20000 rows do", err)
        self.assertNotIn("first image", err)

    def test_nt_files_are_decoded_by_the_tool(self):
        for file_id in (NT, NT2):
            with self.subTest(kind=hex(file_id)):
                data = clipboard_file([Entry(CF_UNICODETEXT, b"w\0\0\0"), Entry(CF_DIB, wide_bitmap())], file_id=file_id)
                status, _, err = self.load(data, "in.clp", "out.png")
                self.assertEqual(status, 0, err)
                self.assertIn("note: the filter reads only 0xC350 files", err)
                self.assertPictureIs("out.png", wide_bitmap())

    def test_errors(self):
        text_only_nt = clipboard_file([Entry(CF_UNICODETEXT, b"w\0\0\0")], file_id=NT)
        mixed = clipboard_file([Entry(CF_OEMTEXT, b"o\0"), Entry(CF_DIB, small_bitmap()),
                                Entry(CF_DIB, small_bitmap()[:20]), Entry(CF_DIB, b"x", length=500)])
        cases = [
            ("text-only NT file", text_only_nt, ["in.clp", "o.png"], 1, "holds no bitmap entry; its text is written by 'clp text'"),
            ("NT text entry", text_only_nt, ["--entry", "0", "in.clp", "o.png"], 1, "clp text --entry 0"),
            ("an OEM text entry", mixed, ["--entry", "0", "in.clp", "o.png"], 1, "clp text --entry 0"),
            ("a cut bitmap", mixed, ["--entry", "2", "in.clp", "o.png"], 1,
             "in.clp (entry 2): cannot load it: damaged entry: its 20 bytes end inside its 40-byte bitmap header"),
            ("past the end", mixed, ["--entry", "3", "in.clp", "o.png"], 1, "runs past the end of the file"),
            ("no such entry", mixed, ["--entry", "9", "in.clp", "o.png"], 1, "has no entry 9 (it has 4"),
            ("--all without -o", mixed, ["--all", "in.clp"], 2, "load --all takes FILE.clp and -o DIR"),
            ("--all and --entry", mixed, ["--all", "--entry", "1", "-o", ".", "in.clp"], 2, "and no --entry"),
        ]
        for label, data, args, expected_status, message in cases:
            with self.subTest(label):
                status, _, err = self.load(data, *args)
                self.assertEqual(status, expected_status, err)
                self.assertIn(message, err)
                self.assertFalse((self.dir / "o.png").exists())


def with_colours_used(payload, count):
    """The packed DIB with its biClrUsed set to `count`."""
    changed = bytearray(payload)
    struct.pack_into("<I", changed, 32, count)
    return bytes(changed)


def tiny_bitmap():
    return make_dib(2, 1, 24, [[(1, 2, 3), (200, 100, 50)]], [])


class DamageTest(ToolTest):
    """One view of a damaged entry or directory in every verb: the tool's reader decides."""

    def run_verbs(self, data, verbs, file_id=WINDOWS3):
        (self.dir / "in.clp").write_bytes(clipboard_file(data, file_id=file_id) if isinstance(data, list) else data)
        for label, args in verbs.items():
            for stale in ("o.png", "out"):
                path = self.dir / stale
                if path.is_dir():
                    for p in path.iterdir():
                        p.unlink()
                    path.rmdir()
                path.unlink(missing_ok=True)
            yield label, run_clp(*args, cwd=self.dir)

    VERBS = {
        "info": ["info", "in.clp"],
        "load": ["load", "in.clp", "o.png"],
        "load --entry": ["load", "--entry", "0", "in.clp", "o.png"],
        "load --all": ["load", "--all", "-o", "out", "in.clp"],
    }

    def test_a_header_the_entry_does_not_hold_is_an_error_in_every_verb(self):
        masks = [0xF800, 0x07E0, 0x001F]
        rgb565 = make_bitfield_dib(3, 2, 16, [[0xF800, 0x07E0, 0x001F]] * 2, masks)
        cases = [(f"biClrUsed {n}", [Entry(CF_DIB, with_colours_used(small_bitmap(), n))],
                  f"damaged header: biClrUsed {n} for an 8-bit picture")
                 for n in (257, 65535, 65536, 100000, 1 << 30, (1 << 32) - 1)]
        cases += [
            ("biClrUsed 3 at 1 bit", [Entry(CF_DIB, with_colours_used(make_dib(8, 1, 1, [[0x5A]], [(0, 0, 0), (9, 9, 9)]), 3))],
             "damaged header: biClrUsed 3 for a 1-bit picture"),
            ("biClrUsed 17 at 4 bits", [Entry(CF_DIB, with_colours_used(make_dib(2, 1, 4, [[0x12]], grey_palette(16, 9)), 17))],
             "damaged header: biClrUsed 17 for a 4-bit picture"),
            # The masks are in the file, but beyond the entry's stated length.
            ("5-6-5 shorter than its masks", [Entry(CF_DIB, rgb565, length=44), Entry(CF_LOCALE, b"\0" * 4)],
             "damaged entry: its 44 bytes end before its colour masks do (at 52)"),
            # An OS/2 header holds no masks: its compression 3 is Huffman coding, of 1 bit only.
            *[(f"bit fields in a {size}-byte header",
               [Entry(CF_DIB, struct.pack("<IiiHHIIiiII", size, 2, 2, 1, 16, 3, 0, 0, 0, 0, 0).ljust(size, b"\0") +
                      bytes(8))],
               f"damaged header: bit fields in a header of {size} bytes, which holds no colour masks")
              for size in (44, 48)],
            # An empty entry that shares its offset with the next one.
            ("an empty entry", [Entry(CF_DIB, b""), Entry(CF_DIB, rgb565)], "damaged entry: its 0 bytes hold no bitmap header"),
            ("a colour table past the length", [Entry(CF_DIB, small_bitmap(), length=100), Entry(CF_LOCALE, bytes(4))],
             "damaged entry: its 100 bytes end before its 256-colour table does (at 1064)"),
            ("rows past the length", [Entry(CF_DIB, small_bitmap(), length=1068), Entry(CF_LOCALE, bytes(4))],
             "damaged entry: its 1068 bytes end before its 2 rows do (at 1072)"),
        ]
        for label, entries, message in cases:
            for file_id in (WINDOWS3, NT):
                verbs = self.VERBS if file_id == WINDOWS3 else {"info": self.VERBS["info"], "load": self.VERBS["load"]}
                for verb, (status, out, err) in self.run_verbs(entries, verbs, file_id=file_id):
                    with self.subTest(label, kind=hex(file_id), verb=verb):
                        self.assertEqual(status, 1, err)
                        self.assertIn(message, err)
                        self.assertIn("entry 0", err)
                        self.assertFalse((self.dir / "o.png").exists())

    def test_colour_counts_up_to_the_depth_keep_their_meaning(self):
        cases = [
            ("8 bits, 256 colours", small_bitmap()),
            ("8 bits, 3 colours", make_dib(4, 2, 8, [[0, 1, 2, 1], [2, 2, 0, 1]], grey_palette(3, 70))),
            ("1 bit, 2 colours", make_dib(8, 1, 1, [[0x5A]], [(10, 20, 30), (250, 240, 230)])),
            ("4 bits, 16 colours", make_dib(2, 1, 4, [[0x1F]], grey_palette(16, 9))),
        ]
        for label, payload in cases:
            for file_id in (WINDOWS3, NT2):
                with self.subTest(label, kind=hex(file_id)):
                    # The filter reads 2^bits colours whatever the count: the file holds them.
                    entries = [Entry(CF_DIB, payload), Entry(CF_LOCALE, bytes(1024))]
                    (self.dir / "in.clp").write_bytes(clipboard_file(entries, file_id=file_id))
                    status, _, err = run_clp("load", "-f", "in.clp", "o.png", cwd=self.dir)
                    self.assertEqual(status, 0, err)
                    with Image.open(self.dir / "o.png") as image:
                        self.assertEqual(rgb_pixels(image), rgb_pixels(dib_image(payload)))

    def test_colour_counts_above_8_bits_place_the_rows_as_the_filter_does(self):
        # Above 8 bits the filter counts the low 16 bits of biClrUsed as signed, none when
        # negative: the tool's reader of NT files places the rows where it does.
        rows = [[(1, 2, 3), (200, 100, 50)], [(9, 8, 7), (60, 70, 80)]]
        plain = make_dib(2, 2, 24, rows, [])
        header, stored = plain[:40], plain[40:]
        cases = [  # biClrUsed, the colours stored between header and rows
            (0x8000, 0), (0xFFFF, 0), (0x10000, 0), (0x10010, 16), (256, 256), (1, 1),
        ]
        for used, between in cases:
            payload = with_colours_used(header, used) + bytes(4 * between) + stored
            for file_id in (WINDOWS3, NT):
                with self.subTest(used=hex(used), kind=hex(file_id)):
                    (self.dir / "in.clp").write_bytes(clipboard_file([Entry(CF_DIB, payload)], file_id=file_id))
                    status, _, err = run_clp("load", "-f", "in.clp", "o.png", cwd=self.dir)
                    self.assertEqual(status, 0, err)
                    with Image.open(self.dir / "o.png") as image:
                        self.assertEqual(rgb_pixels(image), rgb_pixels(dib_image(plain)))

    def test_the_verbs_take_one_view_of_a_damaged_directory(self):
        verbs = {"list": ["list", "in.clp"], **self.VERBS}
        cases = [
            # label, entries or bytes, what each verb gives (status), the message they share
            ("a payload past the end", [Entry(CF_DIB, small_bitmap(), length=5000)],
             {"list": 1, "info": 1, "load": 1, "load --entry": 1, "load --all": 1},
             "payload (5000 bytes at 93) runs past the end of the file (1165 bytes)"),
            ("a count larger than the directory", clipboard_file([Entry(CF_DIB, tiny_bitmap())], count=5),
             {"list": 1, "info": 0, "load": 0, "load --entry": 0, "load --all": 1},
             "damaged directory: it declares 5 entries, but the file holds only 1 whole one"),
            ("an offset past the file", [Entry(CF_DIB, tiny_bitmap()), Entry(CF_TEXT, b"x", offset=10 ** 6)],
             {"list": 1, "info": 0, "load": 0, "load --entry": 0, "load --all": 1},
             "damaged directory: entry 1's offset (1000000) lies past the end of the file"),
        ]
        for label, data, expected, message in cases:
            for verb, (status, out, err) in self.run_verbs(data, verbs):
                with self.subTest(label, verb=verb):
                    self.assertEqual(status, expected[verb], err)
                    if verb != "load --entry" or status != 0:
                        self.assertIn(message, err)
                    written = self.dir / ("out/CF_DIB-0.png" if verb == "load --all" else "o.png")
                    if verb.startswith("load"):
                        self.assertEqual(written.exists(), status == 0 or verb == "load --all" and label != cases[0][0])
                    if written.exists():
                        with Image.open(written) as image:
                            self.assertEqual(rgb_pixels(image), rgb_pixels(dib_image(tiny_bitmap())))
                    if verb == "list":
                        self.assertEqual(len(out.splitlines()), 2, out)
                    if verb == "info" and status == 0:
                        self.assertTrue(out.startswith("in.clp: 2 x 1, 24 bpp, None, 8 bytes (48 stored), bitmap, entry 0 of 1"),
                                        out)


class EntryInfoTest(ToolTest):
    def test_nt_files_are_described_as_the_filter_describes_the_same_entries(self):
        masks = [0xF800, 0x07E0, 0x001F]
        entries = [Entry(CF_UNICODETEXT, b"w\0\0\0"), Entry(CF_DIB, make_bitfield_dib(3, 2, 16, [[1, 2, 3]] * 2, masks))]
        (self.dir / "w3.clp").write_bytes(clipboard_file(entries))
        for file_id in (NT, NT2):
            with self.subTest(kind=hex(file_id)):
                (self.dir / "nt.clp").write_bytes(clipboard_file(entries, file_id=file_id))
                for options in ([], ["--json"]):
                    status, out, err = run_clp("info", *options, "nt.clp", cwd=self.dir)
                    self.assertEqual(status, 0, err)
                    self.assertIn(f"nt.clp: note: the filter reads only 0xC350 files; this {KINDS[file_id]} file's "
                                  "CF_DIB is described by the tool's own reader", err)
                    _, expected, _ = run_clp("info", *options, "w3.clp", cwd=self.dir)
                    self.assertEqual(out, expected.replace("w3.clp", "nt.clp"))
                    if not options:
                        self.assertIn(": 3 x 2, 16 bpp, BITFIELDS, 16 bytes (68 stored), bitmap, entry 1 of 2, masks R 0xF800",
                                      out)
        (self.dir / "text.clp").write_bytes(clipboard_file(entries[:1], file_id=NT))
        # A sound file with nothing to describe is no damage: said as for a 0xC350 file.
        status, out, err = run_clp("info", "text.clp", cwd=self.dir)
        self.assertEqual((status, out, err), (1, "", "clp: text.clp: holds no bitmap entry; 'clp list' shows what it holds\n"))
        status, out, _ = run_clp("info", "--json", "text.clp", cwd=self.dir)
        self.assertEqual((status, json.loads(out)),
                         (1, {"file": "text.clp", "error": "RC_NOT_THIS_FORMAT", "code": -9,
                              "message": "holds no bitmap entry; 'clp list' shows what it holds"}))

    def test_an_nt_description_that_cannot_be_true_is_a_damaged_entry(self):
        # The tool describes these itself; it refuses what the filter refuses in a 0xC350 file.
        def header(width, height, bits, compression=0):
            return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, 0, 0, 0, 0, 0)
        depth = "it claims 3 bits per pixel, a depth no bitmap has (1, 4, 8, 16, 24 or 32)"
        cases = [  # name, payload, what is said after "damaged entry: "
            ("a depth of 3", header(4, 4, 3) + bytes(4 * 8 + 64), depth),
            ("no columns", header(0, 4, 24) + bytes(64), "it claims 0 x 4 pixels, a size no bitmap has"),
            ("a negative width", header(-7, 5, 8, 1) + bytes(1024) + b"\0\1",
             "it claims -7 x 5 pixels, a size no bitmap has"),
            ("the most negative height", header(4, -2**31, 8, 1) + bytes(1024) + b"\0\1",
             "it claims 4 x -2147483648 pixels, a size no bitmap has"),
        ]
        for name, payload, said in cases:
            with self.subTest(entry=name):
                (self.dir / "nt.clp").write_bytes(clipboard_file([Entry(CF_DIB, payload)], file_id=NT))
                status, out, err = run_clp("info", "nt.clp", cwd=self.dir)
                self.assertEqual((status, out), (1, ""), err)
                self.assertTrue(err.endswith(f"clp: nt.clp: damaged entry: {said}\n"), err)
                status, out, _ = run_clp("info", "--json", "nt.clp", cwd=self.dir)
                self.assertEqual((status, json.loads(out)),
                                 (1, {"file": "nt.clp", "error": "damaged", "code": None,
                                      "message": f"damaged entry: {said}"}))
                status, _, err = run_clp("load", "nt.clp", "out.png", cwd=self.dir)
                self.assertEqual(status, 1, err)

    def test_json_failure_is_an_object(self):
        (self.dir / "notes.txt").write_text("no clipboard")
        status, out, _ = run_clp("info", "--json", "notes.txt", SAMPLES / "text.clp", cwd=self.dir)
        self.assertEqual(status, 1)
        failed, described = [json.loads(line) for line in out.splitlines()]
        self.assertEqual({k: failed[k] for k in ("file", "error", "code")},
                         {"file": "notes.txt", "error": "RC_NOT_THIS_FORMAT", "code": -9})
        self.assertTrue(failed["message"].startswith("not a clipboard file"))
        self.assertEqual((described["kind"], described["entryIndex"], described["entryCount"]), ("text", 0, 1))

    def test_help_names_the_new_verbs(self):
        status, out, _ = run_clp("--help")
        self.assertEqual(status, 0)
        for usage in ("list [--json] FILE", "text [--entry N]", "load --all -o DIR"):
            self.assertIn(usage, out)
        for verb in ("list", "text"):
            status, out, err = run_clp(verb, "--help")
            self.assertEqual((status, err), (0, ""))
            self.assertTrue(out.startswith(f"Usage: clp {verb}"))


if __name__ == "__main__":
    unittest.main()
