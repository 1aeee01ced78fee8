#!/usr/bin/python3
"""End-to-end tests of the JSON the tool writes (info --json, list --json, the batch
manifest) for names whose bytes are not UTF-8: every line must be valid UTF-8 JSON, judged
by Python's strict UTF-8 decoder and json.loads and by jq, a name that is not UTF-8 keeps
its exact bytes beside its shown text, and --resume finds such a file again.

Run by ctest with CLP_TOOL and CLP_SAMPLES in the environment; one TestCase per ctest
test, named on the command line. File names that are not UTF-8 exist only on Linux
(Windows names are UTF-16), so those cases are skipped for clp.exe."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from clipboard_layouts import CF_DIB, Entry, clipboard_file  # noqa: E402
from test_clp import WINDOWS, tool_command  # noqa: E402
from test_clp_scripts import environment  # noqa: E402

SAMPLES = Path(os.environ.get("CLP_SAMPLES", Path(__file__).resolve().parents[2] / "samples"))
PICTURE = SAMPLES / "picture-4.clp"

# Input names: (case, bytes, the text the JSON shows, Linux only). Each byte that is not
# part of well-formed UTF-8 is shown as one U+FFFD.
NAMES = [
    ("utf-8", "caf\u00e9 \u263a.clp".encode(), "caf\u00e9 \u263a.clp", False),
    ("byte 0x80", b"a\x80b.clp", "a\ufffdb.clp", True),
    ("byte 0xff", b"\xff.clp", "\ufffd.clp", True),
    ("lone continuation byte", b"x\xbfy.clp", "x\ufffdy.clp", True),
    ("sequence cut short", b"cut\xe2\x82.clp", "cut\ufffd\ufffd.clp", True),
    ("overlong slash", b"over\xc0\xaflong.clp", "over\ufffd\ufffdlong.clp", True),
    ("encoded surrogate", b"sur\xed\xa0\x80.clp", "sur\ufffd\ufffd\ufffd.clp", True),
]


def strict_json_lines(data):
    """Every line of `data` as JSON, decoded as strict UTF-8 first (json.loads of bytes
    would let encoded surrogates through)."""
    text = data.decode("utf-8")
    assert text.endswith("\n"), "the last line is cut short"
    return [json.loads(line, strict=True) for line in text.splitlines()]


def is_utf8(name):
    try:
        name.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


# jq's way to a path's exact bytes: "hex:" and the hex beside it, else the text itself.
JQ_EXACT = 'if has("{key}Bytes") then "hex:" + .{key}Bytes else .{key} end'


def exact_name(line):
    line = line.rstrip(b"\n")
    return bytes.fromhex(line[4:].decode()) if line.startswith(b"hex:") else line


def jq(filter_, data):
    """jq's raw output of `filter_` over `data` as bytes; jq must parse every line."""
    done = subprocess.run(["jq", "-e", "-r", filter_], input=data, capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return done.stdout


class JsonTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.dir = Path(self.folder.name)
        self.dirb = os.fsencode(self.dir)

    def clp(self, *args):
        done = subprocess.run(tool_command(*args), capture_output=True, cwd=self.dir, env=environment(),
                              timeout=300)
        return done.returncode, done.stdout, done.stderr.decode(errors="replace")

    def names(self):
        """The cases this system can name, each with a copy of a picture under its name."""
        for case, name, shown, linux_only in NAMES:
            if linux_only and WINDOWS:
                continue
            shutil.copy(PICTURE, os.path.join(self.dirb, name))
            yield case, name, shown

    def check_path(self, record, key, name, shown):
        """The shown text under `key`, and the exact bytes beside it only for a name that
        is not UTF-8."""
        self.assertEqual(record[key], shown)
        if is_utf8(name):
            self.assertNotIn(key + "Bytes", record)
        else:
            self.assertEqual(bytes.fromhex(record[key + "Bytes"]), name)


class NamesTest(JsonTest):
    def test_info_and_list_name_every_file_validly(self):
        for case, name, shown in self.names():
            for verb in ("info", "list"):
                with self.subTest(case=case, verb=verb):
                    status, out, err = self.clp(verb, "--json", os.fsdecode(name))
                    self.assertEqual(status, 0, err)
                    (record,) = strict_json_lines(out)
                    self.check_path(record, "file", name, shown)
                    self.assertEqual(exact_name(jq(JQ_EXACT.format(key="file"), out)), name)

    def test_a_file_that_cannot_be_read_is_named_validly(self):
        if WINDOWS:
            self.skipTest("Windows names are UTF-16")
        name = b"gone\xff.clp"
        for verb in ("info", "list"):
            with self.subTest(verb=verb):
                status, out, _ = self.clp(verb, "--json", os.fsdecode(name))
                self.assertEqual(status, 1)
                (record,) = strict_json_lines(out)
                self.assertEqual((record["file"], bytes.fromhex(record["fileBytes"])), ("gone\ufffd.clp", name))

    def test_a_stored_format_name_with_high_bytes(self):
        # A 0xC350 name is Windows-1252 text: 0xE9 is "é", 0x80 "€", 0x81 means nothing.
        stored = b"Caf\xe9 \x80\x81"
        data = clipboard_file([Entry(0xC123, b"payload", raw_name=stored.ljust(79, b"\0")),
                               Entry(CF_DIB, PICTURE.read_bytes()[93:])])
        (self.dir / "named.clp").write_bytes(data)
        expected = stored.decode("cp1252", errors="replace")
        self.assertEqual(expected, "Caf\u00e9 \u20ac\ufffd")
        status, out, err = self.clp("list", "--json", "named.clp")
        self.assertEqual(status, 0, err)
        (record,) = strict_json_lines(out)
        self.assertEqual((record["entries"][0]["format"], record["entries"][0]["name"]), (expected, expected))
        self.assertEqual(jq(".entries[0].name", out).decode(), expected + "\n")
        status, _, err = self.clp("load", "-q", "named.clp", "-o", "out", "--manifest", "m.jsonl")
        self.assertEqual(status, 0, err)
        (line,) = strict_json_lines((self.dir / "m.jsonl").read_bytes())
        self.assertEqual(line["entries"][0]["format"], expected)


class ManifestTest(JsonTest):
    def test_every_name_is_recorded_validly_and_skipped_when_resumed(self):
        cases = list(self.names())
        inputs = [os.fsdecode(name) for _, name, _ in cases]
        status, _, err = self.clp("load", "-q", *inputs, "-o", "out", "--manifest", "first.jsonl")
        self.assertEqual(status, 0, err)
        data = (self.dir / "first.jsonl").read_bytes()
        # Lines come as the files finish; jq's exact names and Python's records, line by line.
        exact = [exact_name(line) for line in jq(JQ_EXACT.format(key="input"), data).splitlines()]
        records = dict(zip(exact, strict_json_lines(data)))
        self.assertEqual(sorted(records), sorted(name for _, name, _ in cases))
        for case, name, shown in cases:
            with self.subTest(case=case):
                record = records[name]
                self.assertEqual(record["result"], "ok")
                self.check_path(record, "input", name, shown)
                output = b"out/" + name[:-len(b".clp")] + b".png"
                self.check_path(record["outputs"][0], "path", output, "out/" + shown[:-len(".clp")] + ".png")

        status, _, err = self.clp("load", *inputs, "-o", "out", "--resume", "first.jsonl", "--manifest", "again.jsonl")
        self.assertEqual(status, 0, err)
        self.assertIn(f"{len(cases)} skipped", err)
        again = strict_json_lines((self.dir / "again.jsonl").read_bytes())
        self.assertEqual([r["result"] for r in again], ["skipped"] * len(cases))
        self.assertEqual(sorted((r["input"], r.get("inputBytes", "")) for r in again),
                         sorted((r["input"], r.get("inputBytes", "")) for r in records.values()))


if __name__ == "__main__":
    unittest.main()
