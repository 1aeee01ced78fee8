#!/usr/bin/python3
"""End-to-end tests of clp driven by a pipeline: inputs from a list (--files-from, -0), the
manifest of each input and its outputs (--manifest), a run resumed (--resume), and the
recipes of docs/archives.md with GNU parallel on this machine and across loopback "hosts"
reached by ssh. Hashes are Python's hashlib, pictures Pillow's, directories the published
layouts.

Run by ctest with CLP_TOOL and CLP_SAMPLES in the environment; one TestCase per ctest
test, named on the command line. The parallel and ssh groups are Linux only."""
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent))
from clipboard_layouts import CF_DIB, CF_TEXT, WINDOWS3, Entry, clipboard_file, format_name, read_directory  # noqa: E402
from test_clp import TOOL, WINDOWS, tool_command  # noqa: E402
from test_clp_scripts import environment, noise_dib, process_tree, unnamed_files_in  # noqa: E402

SAMPLES = Path(os.environ.get("CLP_SAMPLES", Path(__file__).resolve().parents[2] / "samples"))
RECIPES = Path(__file__).resolve().parents[2] / "docs" / "archives.md"


def has_first_image(path):
    """Whether a plain 'clp load' takes the file: it holds a CF_DIB, or a 0xC350 file's CF_TEXT."""
    file_id, _, entries = read_directory(path.read_bytes())
    return any(e[0] == CF_DIB or (e[0] == CF_TEXT and file_id == WINDOWS3) for e in entries)


# The samples that hold a picture a plain load takes (not those of device bitmaps, metafiles and the like).
PICTURES = sorted(p.name for p in SAMPLES.glob("*.clp") if has_first_image(p))


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def manifest_lines(path):
    """Every line of a manifest, each parsed whole (a line cut short fails the test)."""
    text = Path(path).read_text()
    if text:
        assert text.endswith("\n"), "the last line is cut short"
    return [json.loads(line) for line in text.splitlines()]


def png_depth(path):
    """Bits per pixel from the PNG's own header: the bit depth of a palette, else 8 × 3."""
    data = Path(path).read_bytes()
    bit_depth, colour_type = data[24], data[25]
    return bit_depth if colour_type == 3 else bit_depth * {0: 1, 2: 3, 4: 2, 6: 4}[colour_type]


def clp_dib_depth(path):
    """biBitCount of the first CF_DIB entry of a clipboard file, by the layouts."""
    data = Path(path).read_bytes()
    _, _, entries = read_directory(data)
    offset = next(o for f, _, o, _ in entries if f == CF_DIB)
    return struct.unpack_from("<H", data, offset + 14)[0]


class ArchiveTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        # Cleaned up even when a later setUp skips or fails.
        self.addCleanup(self.folder.cleanup)
        self.dir = Path(self.folder.name)
        (self.dir / "tmp").mkdir()
        self.env = {} if WINDOWS else {"TMPDIR": str(self.dir / "tmp")}

    def clp(self, *args, stdin=None):
        done = subprocess.run(tool_command(*args), input=stdin, capture_output=True, cwd=self.dir,
                              env=environment(self.env), timeout=300)
        return done.returncode, done.stdout, done.stderr.decode()

    def copy_samples(self, folder="in", names=PICTURES):
        (self.dir / folder).mkdir(exist_ok=True)
        for name in names:
            shutil.copy(SAMPLES / name, self.dir / folder / name)
        return [f"{folder}/{name}" for name in names]

    def check_record(self, record, verb):
        """Every field of an ok record against the files on disk."""
        source = self.dir / record["input"]
        self.assertEqual((record["size"], record["sha256"]), (source.stat().st_size, sha256(source)))
        self.assertEqual(len(record["outputs"]), 1)
        output = record["outputs"][0]
        written = self.dir / output["path"]
        self.assertEqual((output["size"], output["sha256"]), (written.stat().st_size, sha256(written)))
        self.assertEqual((record["error"], record["message"]), (None, None))
        if verb == "load":
            with Image.open(written) as picture:
                self.assertEqual((record["width"], record["height"]), picture.size)
            self.assertEqual(record["depth"], png_depth(written))
            _, _, entries = read_directory(source.read_bytes())
            self.assertEqual([(e["index"], e["formatId"], e["format"], e["length"]) for e in record["entries"]],
                             [(i, f, format_name(f, n), length) for i, (f, length, _, n) in enumerate(entries)])
        else:
            with Image.open(source) as picture:
                self.assertEqual((record["width"], record["height"]), picture.size)
            self.assertEqual(record["depth"], clp_dib_depth(written))
            self.assertIsNone(record["entries"])


# --- inputs from a list ---------------------------------------------------------------

class FileListTest(ArchiveTest):
    def test_every_verb_takes_the_names_of_a_list(self):
        # Names with spaces, and with a tab and a newline where the system allows them
        # (Windows names hold no control characters).
        odd = ["with space.clp", "two  spaces .clp"] + ([] if WINDOWS else ["tab\tand space.clp", "new\nline.clp"])
        (self.dir / "in").mkdir()
        for name, sample in zip(odd, PICTURES):
            shutil.copy(SAMPLES / sample, self.dir / "in" / name)
        plain = [f"in/{n}" for n in odd if "\n" not in n]
        every = [f"in/{n}" for n in odd]
        cases = [  # list bytes, options, names it gives
            ("".join(f"{n}\n" for n in plain).encode(), [], plain),
            ("".join(f"{n}\r\n" for n in plain).encode() + b"\n\n", [], plain),  # CR LF, empty lines
            (b"".join(n.encode() + b"\0" for n in every), ["-0"], every),
            (b"".join(n.encode() + b"\0" for n in every), ["--null"], every),
        ]
        for number, (listed, options, names) in enumerate(cases):
            for source in ("file", "stdin"):
                with self.subTest(case=number, options=options, source=source):
                    (self.dir / "list").write_bytes(listed)
                    given = ["--files-from", "list" if source == "file" else "-", *options]
                    stdin = listed if source == "stdin" else None
                    out = f"out-{number}-{source}"
                    status, _, err = self.clp("load", *given, "-o", out, stdin=stdin)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(sorted(p.name for p in (self.dir / out).iterdir()),
                                     sorted(Path(n).stem + ".png" for n in names))
                    for name in names:
                        with Image.open(self.dir / out / (Path(name).stem + ".png")) as picture:
                            picture.load()
                    status, shown, err = self.clp("info", "--json", *given, stdin=stdin)
                    self.assertEqual(status, 0, err)
                    self.assertEqual([json.loads(line)["file"] for line in shown.decode().splitlines()], names)
                    status, _, err = self.clp("list", *given, stdin=stdin)
                    self.assertEqual(status, 0, err)

    def test_names_of_the_list_follow_those_of_the_command_line(self):
        inputs = self.copy_samples(names=PICTURES[:3])
        (self.dir / "list").write_text("\n".join(inputs[1:]) + "\n")
        status, shown, err = self.clp("info", "--json", inputs[0], "--files-from", "list")
        self.assertEqual(status, 0, err)
        self.assertEqual([json.loads(line)["file"] for line in shown.decode().splitlines()], inputs)

    def test_save_takes_a_list(self):
        (self.dir / "list").write_bytes(f"{SAMPLES / 'photo.png'}\0{SAMPLES / 'picture.png'}\0".encode())
        status, _, err = self.clp("save", "-0", "--files-from", "list", "-o", "out")
        self.assertEqual(status, 0, err)
        self.assertEqual(sorted(p.name for p in (self.dir / "out").iterdir()), ["photo.clp", "picture.clp"])

    def test_an_empty_list_is_a_batch_of_nothing(self):
        (self.dir / "list").write_bytes(b"")
        for args in (["load", "--files-from", "list", "-o", "out"], ["info", "--files-from", "list"],
                     ["list", "--files-from", "list"]):
            with self.subTest(args=args):
                status, shown, err = self.clp(*args)
                self.assertEqual((status, shown), (0, b""), err)
        self.assertFalse((self.dir / "out").exists())

    def test_lists_that_name_no_files_are_usage_errors(self):
        cases = [  # list bytes, extra words, what the message says
            (b"a.clp\0b.clp\n", [], "holds a NUL byte; give -0"),
            (b"a.clp\n-\n", [], "names '-'"),
            (None, [], "the list 'missing'"),
            (b"a.clp\n", ["-"], "cannot be both the list of names and one of the files"),
        ]
        for listed, extra, said in cases:
            with self.subTest(said=said):
                name = "missing" if listed is None else "list"
                if listed is not None:
                    (self.dir / "list").write_bytes(listed)
                source = "-" if extra else name
                status, _, err = self.clp("info", "--files-from", source, *extra, stdin=listed)
                self.assertEqual(status, 2, err)
                self.assertIn(said, err)
        for args, said in ((["info", "-0", SAMPLES / "text.clp"], "-0 (--null) is for a list"),
                           (["load", "--files-from", "list", "out.png"], "--files-from is for the batch form"),
                           (["load", "--manifest", "m", SAMPLES / "text.clp", "out.png"], "--manifest is for the"),
                           (["load", "--all", "--resume", "m", "-o", "out", SAMPLES / "text.clp"],
                            "--resume is for the batch form")):
            with self.subTest(args=args):
                (self.dir / "list").write_bytes(b"")
                status, _, err = self.clp(*args)
                self.assertEqual(status, 2, err)
                self.assertIn(said, err)


# --- the manifest ---------------------------------------------------------------------

class ManifestTest(ArchiveTest):
    def test_every_field_of_a_load_batch(self):
        inputs = self.copy_samples()
        failing = {  # input, its bytes, the error named, the entries seen
            "in/bad.clp": (b"\x50\xc3junk", "problem", []),  # the tool's reader: a damaged directory
            "in/not-clp.clp": (b"hello world", "RC_NOT_THIS_FORMAT", None),  # the filter's result
        }
        for name, (data, _, _) in failing.items():
            (self.dir / name).write_bytes(data)
            inputs.append(name)
        for jobs, target in ((1, "file"), (3, "file"), (3, "stdout")):
            with self.subTest(jobs=jobs, target=target):
                out = f"out-{jobs}-{target}"
                manifest = "-" if target == "stdout" else f"m-{jobs}.jsonl"
                status, shown, err = self.clp("load", *inputs, "-o", out, "--jobs", jobs, "--manifest", manifest)
                self.assertEqual(status, 1, err)
                if target == "stdout":
                    (self.dir / "m-stdout.jsonl").write_bytes(shown)
                    manifest = "m-stdout.jsonl"
                records = manifest_lines(self.dir / manifest)
                self.assertEqual(sorted(r["input"] for r in records), sorted(inputs))
                for record in records:
                    if record["input"] in failing:
                        data, error, entries = failing[record["input"]]
                        self.assertEqual((record["result"], record["outputs"]), ("failed", []))
                        self.assertEqual((record["size"], record["sha256"]), (len(data), hashlib.sha256(data).hexdigest()))
                        self.assertEqual((record["error"], record["entries"]), (error, entries))
                        self.assertIn(f"clp: {record['message']}\n", err)
                        self.assertEqual((record["width"], record["height"], record["depth"]), (None, None, None))
                    else:
                        self.assertEqual(record["result"], "ok", record)
                        self.check_record(record, "load")

    def test_every_field_of_a_save_batch(self):
        names = ["photo.png", "picture.png"]
        for name in names:
            shutil.copy(SAMPLES / name, self.dir / name)
        status, _, err = self.clp("save", *names, "-o", "out", "--jobs", 2, "--manifest", "m.jsonl")
        self.assertEqual(status, 0, err)
        records = manifest_lines(self.dir / "m.jsonl")
        self.assertEqual(sorted(r["input"] for r in records), names)
        for record in records:
            self.check_record(record, "save")

    def test_every_output_of_an_extract_batch(self):
        inputs = self.copy_samples(names=["mixed.clp", "several.clp", "nt-xp.clp"])
        status, _, err = self.clp("extract", *inputs, "-o", "out", "--manifest", "m.jsonl")
        self.assertEqual(status, 0, err)
        records = manifest_lines(self.dir / "m.jsonl")
        self.assertEqual(sorted(r["input"] for r in records), sorted(inputs))
        for record in records:
            self.assertEqual(record["result"], "ok")
            folder = self.dir / "out" / Path(record["input"]).stem
            self.assertEqual(sorted((self.dir / o["path"]).resolve() for o in record["outputs"]),
                             sorted(p.resolve() for p in folder.iterdir()))
            for output in record["outputs"]:
                self.assertEqual((output["size"], output["sha256"]),
                                 ((self.dir / output["path"]).stat().st_size, sha256(self.dir / output["path"])))

    def test_failures_the_batch_finds_itself_are_named(self):
        inputs = self.copy_samples("a", ["text.clp"]) + self.copy_samples("b", ["text.clp"])
        status, _, err = self.clp("load", *inputs, "-o", "out", "--manifest", "m.jsonl")
        self.assertEqual(status, 1, err)
        failed = [r for r in manifest_lines(self.dir / "m.jsonl") if r["result"] == "failed"]
        self.assertEqual([(r["input"], r["error"]) for r in failed], [("b/text.clp", "same-output")])
        self.assertIn(failed[0]["message"], err)

    def test_a_fifo_input_is_read_once_and_not_hashed(self):
        if WINDOWS:
            self.skipTest("no FIFOs on Windows")
        os.mkfifo(self.dir / "fifo.clp")
        feeder = subprocess.Popen(["sh", "-c", f"cat '{SAMPLES / 'picture-4.clp'}' > fifo.clp"], cwd=self.dir)
        status, _, err = self.clp("load", "fifo.clp", "-o", "out", "--jobs", 1, "--manifest", "m.jsonl")
        feeder.wait(timeout=60)
        self.assertEqual(status, 0, err)
        [record] = manifest_lines(self.dir / "m.jsonl")
        self.assertEqual((record["result"], record["size"], record["sha256"]), ("ok", None, None))
        self.assertEqual(record["outputs"][0]["sha256"], sha256(self.dir / "out" / "fifo.png"))

    def test_a_worker_killed_outright_leaves_every_line_whole(self):
        if WINDOWS:
            self.skipTest("Windows has no worker processes: a batch runs in the tool's own process")
        dib = clipboard_file([Entry(CF_DIB, noise_dib(1024, 1024))])
        inputs = []
        for i in range(8):
            (self.dir / f"in{i}.clp").write_bytes(dib)
            inputs.append(f"in{i}.clp")
        out = self.dir / "out"
        process = subprocess.Popen(tool_command("load", *inputs, "-o", "out", "--jobs", 3, "--manifest", "m.jsonl"),
                                   cwd=self.dir, env=environment(self.env), stderr=subprocess.PIPE)
        killed, deadline = None, time.monotonic() + 60
        while killed is None and process.poll() is None and time.monotonic() < deadline:
            writers = [pid for pid in process_tree(process.pid)[1:] if unnamed_files_in(out.resolve(), [pid])]
            if writers and (self.dir / "m.jsonl").exists() and (self.dir / "m.jsonl").stat().st_size > 0:
                killed = writers[0]
                os.kill(killed, signal.SIGKILL)
        _, err = process.communicate(timeout=120)
        self.assertIsNotNone(killed, "no worker was seen writing after a line")
        records = manifest_lines(self.dir / "m.jsonl")
        self.assertEqual(sorted(r["input"] for r in records), inputs)
        stopped = [r for r in records if r["result"] == "failed"]
        self.assertEqual([r["error"] for r in stopped], ["worker-stopped"], err.decode())
        self.assertEqual(stopped[0]["outputs"], [])
        for record in records:
            if record["result"] == "ok":
                self.check_record(record, "load")

    def test_an_interrupted_batch_leaves_every_line_whole(self):
        if WINDOWS:
            self.skipTest("the signal is sent by Linux; Windows' Ctrl+C is tested by the signals group")
        dib = clipboard_file([Entry(CF_DIB, noise_dib(1024, 1024))])
        inputs = []
        for i in range(12):
            (self.dir / f"in{i}.clp").write_bytes(dib)
            inputs.append(f"in{i}.clp")
        for jobs in (1, 4):
            with self.subTest(jobs=jobs):
                manifest = self.dir / f"m-{jobs}.jsonl"
                process = subprocess.Popen(tool_command("load", *inputs, "-o", f"out-{jobs}", "--jobs", jobs,
                                                        "--manifest", manifest.name),
                                           cwd=self.dir, env=environment(self.env), stderr=subprocess.PIPE)
                deadline = time.monotonic() + 60
                while (not manifest.exists() or manifest.stat().st_size == 0) and time.monotonic() < deadline:
                    time.sleep(0.001)
                process.send_signal(signal.SIGINT)
                _, err = process.communicate(timeout=60)
                self.assertEqual(process.returncode, 130, err.decode())
                records = manifest_lines(manifest)
                self.assertTrue(0 < len(records) < len(inputs), len(records))
                for record in records:
                    self.assertEqual(record["result"], "ok")
                    self.check_record(record, "load")


# --- resuming -------------------------------------------------------------------------

class ResumeTest(ArchiveTest):
    def test_only_what_changed_or_went_missing_is_redone(self):
        inputs = self.copy_samples()
        (self.dir / "in" / "bad.clp").write_bytes(b"\x50\xc3junk")
        inputs.append("in/bad.clp")
        status, _, err = self.clp("load", *inputs, "-o", "out", "--manifest", "first.jsonl")
        self.assertEqual(status, 1, err)
        first = {r["input"]: r for r in manifest_lines(self.dir / "first.jsonl")}
        changed, missing, new_input = inputs[0], inputs[1], inputs[2]
        (self.dir / first[changed]["outputs"][0]["path"]).write_bytes(b"changed")
        (self.dir / first[missing]["outputs"][0]["path"]).unlink()
        # An input changed since is redone as well, and its old output replaced.
        shutil.copy(SAMPLES / "photo-24.clp", self.dir / new_input)
        # A line cut short, as a run that ended while writing it leaves, records nothing: its
        # input is redone, and its output, which no record names, needs -f to be replaced.
        cut = inputs[3]
        lines = [json.dumps(first[i]) for i in inputs if i != cut] + [json.dumps(first[cut])[:40]]
        (self.dir / "first.jsonl").write_text("\n".join(lines))
        status, _, err = self.clp("load", *inputs, "-o", "out", "--jobs", 2, "--resume", "first.jsonl",
                                  "--manifest", "second.jsonl")
        self.assertEqual(status, 1, err)  # bad.clp fails again, and the cut one
        redone = {changed, missing, new_input}
        skipped = len(inputs) - len(redone) - 2
        self.assertTrue(err.endswith(f"clp: {len(inputs)} files: 3 written, 2 failed, {skipped} skipped (done before)\n"),
                        err)
        self.assertIn(f"{first[cut]['outputs'][0]['path']}: already exists; --force replaces it", err)
        second = {r["input"]: r for r in manifest_lines(self.dir / "second.jsonl")}
        self.assertEqual(sorted(second), sorted(inputs))
        for name, record in second.items():
            expected = "failed" if name in ("in/bad.clp", cut) else "ok" if name in redone else "skipped"
            self.assertEqual(record["result"], expected, name)
            if expected != "failed":
                self.check_record(record, "load")
            if expected == "skipped":
                self.assertEqual(record["outputs"], first[name]["outputs"])
        # With -f the cut one is redone; the skipped lines count as done too.
        status, _, err = self.clp("load", *inputs, "-o", "out", "-f", "--resume", "second.jsonl")
        self.assertEqual(status, 1, err)
        self.assertTrue(err.endswith(f"files: 1 written, 1 failed, {len(inputs) - 2} skipped (done before)\n"), err)
        self.assertEqual(sha256(self.dir / first[cut]["outputs"][0]["path"]), first[cut]["outputs"][0]["sha256"])

    def test_an_output_no_record_names_still_needs_force(self):
        inputs = self.copy_samples(names=["text.clp"])
        (self.dir / "out").mkdir()
        (self.dir / "out" / "text.png").write_bytes(b"someone else's")
        (self.dir / "empty.jsonl").write_bytes(b"")
        status, _, err = self.clp("load", *inputs, "-o", "out", "--resume", "empty.jsonl")
        self.assertEqual(status, 1, err)
        self.assertIn("already exists; --force replaces it", err)
        self.assertEqual((self.dir / "out" / "text.png").read_bytes(), b"someone else's")

    def test_a_manifest_that_cannot_be_read_fails_the_batch(self):
        inputs = self.copy_samples(names=["text.clp"])
        status, _, err = self.clp("load", *inputs, "-o", "out", "--resume", "missing.jsonl")
        self.assertEqual(status, 1, err)
        self.assertIn("missing.jsonl: the manifest to resume from", err)
        self.assertFalse((self.dir / "out").exists())


# --- GNU parallel, on this machine and across loopback hosts ----------------------------

def recipe(name):
    """The shell block of docs/archives.md that begins '# recipe: NAME'."""
    blocks = re.findall(r"```sh\n(# recipe: ([\w-]+)\n.*?)```", RECIPES.read_text(), re.S)
    found = [text for text, title in blocks if title == name]
    assert len(found) == 1, f"no recipe {name}"
    return found[0]


def needs_linux_tools(*commands):
    missing = [c for c in commands if shutil.which(c) is None]
    if WINDOWS:
        raise unittest.SkipTest("GNU parallel and ssh drive the Linux tool")
    if missing:
        raise unittest.SkipTest(f"{', '.join(missing)} not installed (scripts/install-deps.sh installs them)")


class RecipeTest(ArchiveTest):
    def setUp(self):
        super().setUp()
        self.inputs = self.make_inputs(self.dir / "in")

    @staticmethod
    def make_inputs(folder, count=24):
        """The samples and noise pictures large enough that a run takes a moment."""
        folder.mkdir(parents=True, exist_ok=True)
        for name in PICTURES:
            shutil.copy(SAMPLES / name, folder / name)
        for i in range(count - len(PICTURES)):
            (folder / f"noise-{i:02}.clp").write_bytes(clipboard_file([Entry(CF_DIB, noise_dib(384 + 16 * i, 256))]))
        return sorted(p.name for p in folder.iterdir())

    def run_recipe(self, name, cwd, extra_env, wait=True):
        env = environment({**self.env, **extra_env, "PATH": f"{Path(TOOL).parent}:{os.environ['PATH']}"})
        command = ["bash", "-euo", "pipefail", "-c", recipe(name)]
        if not wait:
            return subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    start_new_session=True)
        done = subprocess.run(command, cwd=cwd, env=env, capture_output=True, timeout=600)
        self.answers = done.stdout.decode()
        return done.returncode, done.stderr.decode()

    def hashes_by_name(self, records):
        return {Path(r["input"]).name: r["outputs"][0]["sha256"] for r in records if r["result"] in ("ok", "skipped")}

    def one_machine_hashes(self):
        status, err = self.run_recipe("one-machine", self.dir, {"PER_JOB": "5", "JOBS": "4"})
        self.assertEqual(status, 0, err)
        return manifest_lines(self.dir / "manifest.jsonl")

    def test_one_machine(self):
        needs_linux_tools("parallel")
        records = self.one_machine_hashes()
        self.assertEqual(sorted(Path(r["input"]).name for r in records), self.inputs)
        self.assertEqual(len(list((self.dir / "manifests").iterdir())), 5)  # 24 names, 5 a part
        for record in records:
            self.assertEqual(record["result"], "ok")
            self.check_record(record, "load")


class QuestionsTest(ArchiveTest):
    def test_the_jq_questions_answer_from_the_manifest(self):
        needs_linux_tools("parallel", "jq")
        self.copy_samples(names=["picture-4.clp", "text.clp"])
        shutil.copy(SAMPLES / "picture-4.clp", self.dir / "in" / "a.clp")
        (self.dir / "in" / "broken.clp").write_bytes(b"hello world")
        status, err = RecipeTest.run_recipe(self, "one-machine", self.dir, {})
        self.assertNotEqual(status, 0, err)  # broken.clp failed
        status, err = RecipeTest.run_recipe(self, "questions", self.dir, {})
        self.assertEqual(status, 0, err)
        lines = self.answers.splitlines()
        self.assertEqual(lines[0], "in/broken.clp: RC_NOT_THIS_FORMAT: in/broken.clp: cannot load: "
                                   "RC_NOT_THIS_FORMAT (-9): not a clipboard file, or it holds no bitmap or text entry")
        self.assertEqual(lines[1], "yes")
        self.assertEqual(json.loads("".join(lines[2:])), {"failed": 1, "ok": 3})
        # Another output is not the one made from in/a.clp.
        shutil.copy(self.dir / "out" / "text.png", self.dir / "out" / "a.png")
        RecipeTest.run_recipe(self, "questions", self.dir, {})
        self.assertNotIn("yes", self.answers.splitlines())


class HostsTest(RecipeTest):
    """Three hosts: one sshd on a free loopback port, a key per host whose forced command
    runs in that host's own working folder."""

    HOSTS = ("host1", "host2", "host3")

    def setUp(self):
        needs_linux_tools("parallel", "ssh", "ssh-keygen", "rsync")
        super().setUp()
        self.ssh = self.dir / "ssh"
        self.ssh.mkdir(mode=0o700)
        self.sshd = None
        self.start_sshd()

    def stop_sshd(self):
        if self.sshd.poll() is None:
            self.sshd.terminate()
        self.sshd.communicate(timeout=30)

    def host_folder(self, host):
        return self.dir / "hosts" / host

    def start_sshd(self):
        sshd = shutil.which("sshd") or "/usr/sbin/sshd"
        if not os.access(sshd, os.X_OK):
            self.skipTest("no sshd (openssh-server; scripts/install-deps.sh installs it)")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", self.ssh / "host_key"], check=True)
        keys = []
        for host in self.HOSTS:
            self.host_folder(host).mkdir(parents=True)
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", self.ssh / host], check=True)
            command = (f'cd {self.host_folder(host)} && PATH={Path(TOOL).parent}:$PATH '
                       'exec /bin/sh -c \\"$SSH_ORIGINAL_COMMAND\\"')
            keys.append(f'command="{command}",no-pty {(self.ssh / f"{host}.pub").read_text().strip()}')
        (self.ssh / "authorized_keys").write_text("\n".join(keys) + "\n")
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        (self.ssh / "sshd_config").write_text(
            f"Port {port}\nListenAddress 127.0.0.1\nHostKey {self.ssh / 'host_key'}\n"
            f"AuthorizedKeysFile {self.ssh / 'authorized_keys'}\nPidFile {self.ssh / 'sshd.pid'}\n"
            "StrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
            "PubkeyAuthentication yes\nPermitRootLogin prohibit-password\nMaxStartups 64\nMaxSessions 64\n"
            "LogLevel ERROR\n")
        user = subprocess.run(["id", "-un"], capture_output=True, text=True, check=True).stdout.strip()
        (self.ssh / "ssh_config").write_text("".join(
            f"Host {host}\n  HostName 127.0.0.1\n  Port {port}\n  User {user}\n  IdentityFile {self.ssh / host}\n"
            "  IdentitiesOnly yes\n  StrictHostKeyChecking no\n  UserKnownHostsFile /dev/null\n  BatchMode yes\n"
            "  LogLevel ERROR\n" for host in self.HOSTS))
        # Run as root, sshd wants its privilege separation folder, which a bare system lacks.
        if os.geteuid() == 0:
            Path("/run/sshd").mkdir(mode=0o755, exist_ok=True)
        self.sshd = subprocess.Popen([sshd, "-D", "-e", "-f", self.ssh / "sshd_config"], stderr=subprocess.PIPE)
        self.addCleanup(self.stop_sshd)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and self.sshd.poll() is None:
            probe = subprocess.run(["ssh", "-F", self.ssh / "ssh_config", "host1", "pwd"], capture_output=True,
                                   text=True, timeout=30)
            if probe.returncode == 0:
                self.assertEqual(probe.stdout.strip(), str(self.host_folder("host1")))
                return
            time.sleep(0.1)
        # Running, sshd should have let the test's key in: that is a fault, not a skip.
        if self.sshd.poll() is None:
            self.fail(f"sshd runs but ssh to it fails: {probe.stderr}")
        self.skipTest(f"sshd cannot start here: {self.sshd.stderr.read().decode()}")

    def hosts_env(self, shared=None):
        env = {"HOSTS": ",".join(f"2/{h}" for h in self.HOSTS), "PARALLEL_SSH": f"ssh -F {self.ssh / 'ssh_config'}",
               "PER_JOB": "2"}
        if shared is not None:
            env["SHARED"] = str(shared)
        return env

    def test_files_sent_and_brought_back(self):
        status, err = self.run_recipe("transfer", self.dir, self.hosts_env())
        self.assertEqual(status, 0, err)
        records = manifest_lines(self.dir / "manifest.jsonl")
        self.assertEqual(sorted(Path(r["input"]).name for r in records), self.inputs)
        for record in records:
            self.assertEqual(record["result"], "ok")
            self.check_record(record, "load")
        # Each host worked in its own folder, and --cleanup left nothing there.
        for host in self.HOSTS:
            self.assertEqual([p for p in self.host_folder(host).rglob("*") if p.is_file()], [], host)
        self.assertEqual(self.hashes_by_name(records), self.hashes_by_name(self.one_machine_hashes_in(self.dir / "single")))

    def test_a_host_killed_midway_and_a_resumed_run(self):
        shared = self.dir / "shared"
        reference = self.hashes_by_name(self.one_machine_hashes_in(self.dir / "single"))
        shared.mkdir()
        shutil.move(self.dir / "in", shared / "in")
        run = self.run_recipe("shared-folder", self.dir, self.hosts_env(shared), wait=False)
        victim = str(self.host_folder("host2"))
        killed, deadline = [], time.monotonic() + 120
        while not killed and run.poll() is None and time.monotonic() < deadline:
            for pid in self.clp_processes():
                try:
                    if os.readlink(f"/proc/{pid}/cwd") == victim:
                        os.kill(pid, signal.SIGKILL)
                        killed.append(pid)
                except OSError:
                    pass  # it ended meanwhile
        run.communicate(timeout=600)
        self.assertTrue(killed, "host2 ran no clp that could be killed")
        self.assertNotEqual(run.returncode, 0)  # the killed jobs failed
        first = [r for part in (shared / "manifests").glob("part-*.jsonl") for r in manifest_lines(part)]
        self.assertLess(len({r["input"] for r in first if r["result"] == "ok"}), len(self.inputs))
        status, err = self.run_recipe("shared-folder-resume", self.dir, self.hosts_env(shared))
        self.assertEqual(status, 0, err)
        final = manifest_lines(shared / "manifest.jsonl")
        self.assertEqual(sorted(Path(r["input"]).name for r in final), self.inputs)
        again = [r for part in (shared / "manifests").glob("again-*.jsonl") for r in manifest_lines(part)]
        # Converted exactly once: one ok line for each input across both runs.
        converted = [r["input"] for r in first + again if r["result"] == "ok"]
        self.assertEqual(sorted(converted), sorted(str(shared / "in" / n) for n in self.inputs))
        for record in final:
            self.assertIn(record["result"], ("ok", "skipped"))
            output = Path(record["outputs"][0]["path"])
            self.assertEqual(record["outputs"][0]["sha256"], sha256(output))
        self.assertEqual(self.hashes_by_name(final), reference)

    def one_machine_hashes_in(self, folder):
        """The one-machine recipe's manifest over a copy of the same inputs."""
        folder.mkdir()
        shutil.copytree(self.dir / "in", folder / "in")
        status, err = self.run_recipe("one-machine", folder, {"PER_JOB": "5"})
        self.assertEqual(status, 0, err)
        return manifest_lines(folder / "manifest.jsonl")

    def clp_processes(self):
        found = []
        for entry in os.listdir("/proc"):
            try:
                if entry.isdigit() and Path(f"/proc/{entry}/exe").resolve() == Path(TOOL).resolve():
                    found.append(int(entry))
            except OSError:
                pass
        return found


if __name__ == "__main__":
    unittest.main()
