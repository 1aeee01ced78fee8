#!/usr/bin/python3
"""scripts/debian-mirror.sh, the packages step's source of the mirror it makes the clean
Debian 12 root from, run against apt configurations of its own (APT_CONFIG pointing apt's
Dir::Etc at a folder of sources): the classic one-line sources.list that the Debian 12
installer writes and debootstrap makes, deb822 .sources files, both, and none.

Run by ctest; needs apt-get."""
import os
import subprocess
import tarfile
import tempfile
import unittest
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]
SCRIPT = TOP / "scripts" / "debian-mirror.sh"
CACHED_ROOT = TOP / "build" / "debian-root" / "root.tar"

SECURITY_822 = """Types: deb
URIs: http://security.example/debian-security
Suites: bookworm-security
Components: main
"""

# name, sources.list, {file in sources.list.d: text}, the mirror printed (None: refused)
CASES = [
    ("one-line, as the installer writes it",
     "# deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_ - Official amd64 DVD]/ bookworm main\n"
     "deb http://mirror.example/debian/ bookworm main non-free-firmware\n"
     "deb-src http://mirror.example/debian/ bookworm main non-free-firmware\n"
     "deb http://security.example/debian-security bookworm-security main non-free-firmware\n"
     "deb http://mirror.example/debian/ bookworm-updates main non-free-firmware\n",
     {}, "http://mirror.example/debian/"),
    ("one-line, as debootstrap makes it", "deb http://boot.example/debian bookworm main\n", {},
     "http://boot.example/debian/"),
    ("one-line, a CD-ROM first and options in brackets",
     "deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_]/ bookworm contrib main\n"
     "deb http://mirror.example/debian bookworm-updates main\n"
     "deb [arch=amd64,i386 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] "
     "https://tls.example/debian bookworm contrib main\n",
     {}, "https://tls.example/debian/"),
    ("deb822, security first",
     "", {"debian.sources": SECURITY_822 + "\nTypes: deb deb-src\nURIs: http://stanza.example/debian\n"
                            "Suites: bookworm bookworm-updates\nComponents: main contrib\n"
                            "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"},
     "http://stanza.example/debian/"),
    ("deb822 under another name, beside a one-line list of other suites",
     "deb http://other.example/debian trixie main\n",
     {"mirror.sources": "Types: deb\nURIs: file:/srv/mirror/debian\nSuites: bookworm\nComponents: main\n"},
     "file:/srv/mirror/debian/"),
    ("no sources at all", None, {}, None),
    ("no bookworm main to fetch",
     "deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_]/ bookworm main\n"
     "deb-src http://mirror.example/debian bookworm main\n"
     "deb http://mirror.example/debian bookworm contrib\n",
     {"debian.sources": SECURITY_822}, None),
]


def run_with_etc(etc):
    """The script's exit status, output and errors with apt's configuration in `etc`."""
    config = Path(etc) / "apt.conf"
    config.write_text(f'Dir::Etc "{etc}";\n')
    env = dict(os.environ, APT_CONFIG=str(config))
    done = subprocess.run([str(SCRIPT)], capture_output=True, text=True, env=env, timeout=60)
    return done.returncode, done.stdout.strip(), done.stderr


class MirrorTest(unittest.TestCase):
    def test_both_formats(self):
        for name, listed, parts, mirror in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as etc:
                (Path(etc) / "sources.list.d").mkdir()
                (Path(etc) / "apt.conf.d").mkdir()
                if listed is not None:
                    (Path(etc) / "sources.list").write_text(listed)
                for file, text in parts.items():
                    (Path(etc) / "sources.list.d" / file).write_text(text)
                status, out, err = run_with_etc(etc)
                if mirror is not None:
                    self.assertEqual((status, out), (0, mirror), err)
                    continue
                self.assertEqual((status, out), (1, ""))
                # One line that says what was looked for and what apt has instead.
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn("no source of bookworm main", err)
                self.assertIn("no source at all" if listed is None else "deb-src bookworm main from http://mirror.example/debian/", err)

    @unittest.skipUnless(CACHED_ROOT.exists(), "no Debian 12 root made by scripts/package-check.sh yet")
    def test_the_cached_root_made_by_debootstrap(self):
        # Its one-line sources.list, read by apt as the root's own apt would.
        with tempfile.TemporaryDirectory() as work, tarfile.open(CACHED_ROOT) as root:
            members = [m for m in root.getmembers() if m.name.startswith("./etc/apt/") and (m.isfile() or m.isdir())]
            root.extractall(work, members=members)
            etc = Path(work) / "etc" / "apt"
            self.assertFalse(list((etc / "sources.list.d").glob("*.sources")))
            expected = (etc / "sources.list").read_text().split()[1].rstrip("/") + "/"
            status, out, err = run_with_etc(etc)
            self.assertEqual((status, out), (0, expected), err)


if __name__ == "__main__":
    unittest.main()
