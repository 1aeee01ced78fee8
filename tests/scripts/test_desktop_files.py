#!/usr/bin/python3
"""The desktop's files for clipboard files, judged by the desktop's own tools: the MIME
type as shared-mime-info's update-mime-database builds it and GLib's gio reads it, the
file(1) rule as file reads it, and the thumbnailer entry's command run as a file manager
runs it, its PNG read by Pillow.

Run by ctest with CLP_TOOL (the built clp) in the environment."""
import configparser
import os
import shlex
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from PIL import Image

TOP = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(TOP / "tests" / "clp"))
from clipboard_layouts import CF_DIB, CF_TEXT, NT, NT2, WINDOWS3, Entry, clipboard_file  # noqa: E402

DESKTOP = TOP / "desktop"
SAMPLES = TOP / "samples"
TOOL = os.environ.get("CLP_TOOL", "clp")
TYPE = "application/x-windows-clipboard"

# file name, bytes, whether it is a clipboard file
FILES = [
    ("named.clp", (SAMPLES / "text.clp").read_bytes(), True),
    ("windows3", clipboard_file([Entry(CF_TEXT, b"hi\0")], file_id=WINDOWS3), True),
    ("nt", clipboard_file([Entry(CF_TEXT, b"hi\0")], file_id=NT), True),
    ("nt2", clipboard_file([Entry(CF_DIB, b"")], file_id=NT2), True),
    ("photo.png", (SAMPLES / "photo.png").read_bytes(), False),
    ("notes", b"plain words\n", False),
    ("swapped", b"\xc3\x50\x01\x00" + bytes(89), False),
]


def write_files(folder):
    for name, data, _ in FILES:
        (folder / name).write_bytes(data)


class MimeTypeTest(unittest.TestCase):
    def test_clipboard_files_are_typed_by_name_and_by_their_first_word(self):
        with tempfile.TemporaryDirectory() as work:
            work = Path(work)
            packages = work / "data" / "mime" / "packages"
            packages.mkdir(parents=True)
            (packages / "clpfilter.xml").write_bytes((DESKTOP / "clpfilter-mime.xml").read_bytes())
            built = subprocess.run(["update-mime-database", str(work / "data" / "mime")], capture_output=True,
                                   text=True, timeout=120)
            self.assertEqual(built.returncode, 0, built.stderr)
            self.assertNotIn("rror", built.stderr)
            write_files(work)
            env = {**os.environ, "XDG_DATA_DIRS": f"{work / 'data'}:/usr/share", "XDG_DATA_HOME": str(work / "home")}
            for name, _, clipboard in FILES:
                with self.subTest(name):
                    done = subprocess.run(["gio", "info", "-a", "standard::content-type", str(work / name)],
                                          capture_output=True, text=True, env=env, timeout=60)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    typed = done.stdout.split("standard::content-type: ")[1].strip()
                    self.assertEqual(typed == TYPE, clipboard, typed)


class MagicTest(unittest.TestCase):
    def test_file_names_each_kind_and_only_those(self):
        rules = f"{DESKTOP / 'clipboard.magic'}:/usr/share/misc/magic"
        named = {"named.clp": "Windows 3.x clipboard file (0xC350), 1 entry",
                 "windows3": "Windows 3.x clipboard file (0xC350), 1 entry",
                 "nt": "Windows NT clipboard file (0xC351), 1 entry",
                 "nt2": "Windows NT clipboard file (0xC352), 1 entry"}
        with tempfile.TemporaryDirectory() as work:
            work = Path(work)
            write_files(work)
            (work / "several").write_bytes(clipboard_file([Entry(CF_TEXT, b"a\0"), Entry(CF_TEXT, b"b\0")]))
            named["several"] = "Windows 3.x clipboard file (0xC350), 2 entries"
            for name in [n for n, _, _ in FILES] + ["several"]:
                with self.subTest(name):
                    said = subprocess.run(["file", "-b", "-m", rules, str(work / name)], capture_output=True,
                                          text=True, timeout=60)
                    mime = subprocess.run(["file", "-b", "--mime-type", "-m", rules, str(work / name)],
                                          capture_output=True, text=True, timeout=60)
                    self.assertEqual((said.returncode, said.stderr), (0, ""))
                    if name in named:
                        self.assertEqual((said.stdout.strip(), mime.stdout.strip()), (named[name], TYPE))
                    else:
                        self.assertNotIn("clipboard", said.stdout)
                        self.assertNotEqual(mime.stdout.strip(), TYPE)


class ThumbnailerTest(unittest.TestCase):
    def test_the_entrys_command_makes_a_png_of_the_size_asked_for(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(DESKTOP / "clp.thumbnailer")
        section = entry["Thumbnailer Entry"]
        self.assertEqual(section["MimeType"].rstrip(";").split(";"), [TYPE])
        self.assertIn(f'type="{TYPE}"', (DESKTOP / "clpfilter-mime.xml").read_text())
        self.assertEqual(section["TryExec"], "clp")
        with tempfile.TemporaryDirectory() as work:
            work = Path(work)
            # sample, size asked for, the PNG's size (48 x 32 and 225 x 72 pictures)
            for sample, size, fitted in [("photo-24.clp", 16, (16, 11)), ("text.clp", 128, (128, 41)),
                                         ("photo-24.clp", 256, (48, 32)), ("nt-xp.clp", 10, None)]:
                with self.subTest(sample=sample, size=size):
                    out = work / "thumbnail.png"
                    out.write_bytes(b"")  # some file managers make the output file first
                    words = [w.replace("%s", str(size)).replace("%i", str(SAMPLES / sample)).replace("%o", str(out))
                             for w in shlex.split(section["Exec"])]
                    self.assertEqual(words[0], "clp")
                    done = subprocess.run([TOOL] + words[1:], capture_output=True, text=True, timeout=120)
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
                    with Image.open(out) as png:
                        if fitted is None:
                            self.assertEqual(max(png.size), size)
                        else:
                            self.assertEqual(png.size, fitted)


if __name__ == "__main__":
    unittest.main()
