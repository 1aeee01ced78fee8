#!/usr/bin/env bash
# Builds the packages from the linux-i386 and windows-i686 builds and tries them as a user
# would: the .debs installed with apt into a clean Debian 12 root (made once with
# debootstrap and kept under build/), where `clp info` runs from the PATH, the example
# host builds against clpfilter-dev and loads a sample, xdg-mime names a clipboard file's
# type (by its name and by its first word) and the thumbnailer entry's command makes a
# PNG of the size asked for; and the Windows zip unpacked in a
# fresh folder, where the example host built with mingw and the zip's clp.exe run under
# Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
linux=$top/build/linux-i386
windows=$top/build/windows-i686
cache=$top/build/debian-root
work=$(mktemp -d)
root=$work/root
trap 'umount "$root/proc" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "package-check: $*" >&2; exit 1; }
last_line() { grep -v '^[[:space:]]*$' "$1" | tail -n 1; }
# A step that fails without a word of its own still names itself, last, for test-all.sh.
trap 'status=$?; echo "package-check: line $LINENO, $BASH_COMMAND, exited $status" >&2' ERR
# debootstrap, mount and chroot need root.
[ "$(id -u)" -eq 0 ] || fail "run as root: the Debian root is made and entered with chroot"

echo "=== packages"
rm -rf "$linux/packages" "$windows/packages"
for build in "$linux" "$windows"; do
  (cd "$build" && timeout 300 cpack >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack failed in $build: $(last_line "$work/cpack.log")"; }
done
debs=("$linux"/packages/*.deb)
zip=$(ls "$windows"/packages/*.zip)

echo "=== lintian (output in $linux/lintian.log)"
timeout 300 lintian "${debs[@]}" >"$linux/lintian.log" 2>&1 || true
cat "$linux/lintian.log"
! grep -q '^E:' "$linux/lintian.log" || fail "lintian reports errors"

echo "=== Debian 12 root"
if [ ! -f "$cache/root.tar" ]; then
  # The machine's own mirror, as apt reads it from either format of its sources.
  mirror=$(scripts/debian-mirror.sh 2>"$work/mirror") || fail "no mirror for the Debian 12 root: $(cat "$work/mirror")"
  mkdir -p "$cache"
  rm -rf "$cache/make"
  timeout 600 debootstrap --variant=minbase --arch=i386 \
    --include=gcc,libc6-dev,make,pkg-config bookworm "$cache/make" "$mirror" \
    >"$cache/debootstrap.log" 2>&1 ||
    fail "debootstrap failed: $(last_line "$cache/debootstrap.log") (all of it in $cache/debootstrap.log)"
  tar -C "$cache/make" -cf "$cache/root.tar" .
  rm -rf "$cache/make"
fi
mkdir -p "$root"
tar -C "$root" -xf "$cache/root.tar"
mkdir -p "$root/tmp/check"
cp "${debs[@]}" "$root/tmp/check/"
cp samples/photo-24.clp samples/picture-4.clp "$root/tmp/check/"
# A clipboard file of one enhanced and one Windows metafile with text, from the tests'
# writer of their records: drawn in the root, it shows the drawing libraries and fonts came
# with the package.
/usr/bin/python3 - "$root/tmp/check/metafiles.clp" <<'PYTHON'
import sys
sys.path.insert(0, "tests/clp")
import clipboard_layouts as c, metafile_records as m
entries = [c.Entry(m.CF_ENHMETAFILE, m.shapes_emf()),
           c.Entry(m.CF_METAFILEPICT, m.metafile_pict(m.shapes_wmf("clp"), x_ext=5292, y_ext=2646))]
open(sys.argv[1], "wb").write(c.clipboard_file(entries))
PYTHON
mount -t proc proc "$root/proc"
# Only the local packages: their dependencies are in Debian, fetched from the mirror by
# the root's own apt, whatever configuration APT_CONFIG chose for this machine's.
# The desktop's query tool goes in first, so that installing the packages is what makes
# shared-mime-info's trigger take their MIME type in.
timeout 300 env -u APT_CONFIG chroot "$root" sh -ec '
  apt-get -o Acquire::http::Timeout=30 update -q >/dev/null
  apt-get -o Acquire::http::Timeout=30 install -y -q --no-install-recommends \
    xdg-utils libfile-mimeinfo-perl shared-mime-info >/dev/null
  apt-get -o Acquire::http::Timeout=30 install -y -q --no-install-recommends /tmp/check/*.deb >/dev/null
  clp --version
  clp info /tmp/check/photo-24.clp
  cp -r /usr/share/doc/clpfilter-dev/../clpfilter/examples/minimal-host /tmp/check/host
  make -s -C /tmp/check/host minimal-host
  /tmp/check/host/minimal-host /tmp/check/photo-24.clp /tmp/check/out.ppm
  /tmp/check/host/minimal-host /tmp/check/picture-4.clp
  clp load /tmp/check/photo-24.clp /tmp/check/ref.png
  clp load --entry 0 /tmp/check/metafiles.clp /tmp/check/emf.png
  clp load --entry 1 /tmp/check/metafiles.clp /tmp/check/wmf.svg
  clp load --entry 1 /tmp/check/metafiles.clp /tmp/check/wmf.png
  cp /tmp/check/photo-24.clp /tmp/check/unnamed
  for file in /tmp/check/photo-24.clp /tmp/check/unnamed; do
    type=$(xdg-mime query filetype "$file")
    [ "$type" = application/x-windows-clipboard ] || { echo "xdg-mime says $file is $type" >&2; exit 1; }
  done
  command=$(sed -n "s/^Exec=//p" /usr/share/thumbnailers/clp.thumbnailer |
            sed "s|%s|16|; s|%i|/tmp/check/photo-24.clp|; s|%o|/tmp/check/thumbnail.png|")
  : >/tmp/check/thumbnail.png  # as some file managers make it before the thumbnailer runs
  $command
' 2>"$work/chroot.err" ||
  { cat "$work/chroot.err" >&2; fail "the packages do not work in a clean Debian 12 root: $(last_line "$work/chroot.err")"; }
compare -metric AE "$root/tmp/check/out.ppm" "$root/tmp/check/ref.png" null: 2>"$work/ae" || true
[ "$(cat "$work/ae")" = 0 ] || fail "the example host's picture differs from clp's in $(cat "$work/ae") pixels"
# The 48 x 32 sample fitted to 16 pixels.
size=$(identify -format %wx%h "$root/tmp/check/thumbnail.png" 2>&1) || true
[ "$size" = 16x11 ] || fail "the thumbnailer entry's command made no 16 x 11 PNG of a sample: $size"
recommends=$(dpkg-deb -f "$linux"/packages/clpfilter_*.deb Recommends)
[ "$recommends" = shared-mime-info ] || fail "clpfilter recommends '$recommends', not shared-mime-info"
umount "$root/proc"

echo "=== Windows zip"
mkdir -p "$work/zip"
unzip -q "$zip" -d "$work/zip"
sdk=$(echo "$work"/zip/clpfilter-*)
make -s -C examples/minimal-host windows SDK="$sdk" >/dev/null
mv examples/minimal-host/minimal-host.exe "$sdk/bin/"
export WINEPREFIX="$windows/wineprefix" WINEDEBUG=-all
[ -f "$WINEPREFIX/system.reg" ] || { timeout 300 wineboot --init >/dev/null 2>&1; timeout 120 wineserver -w; }
(cd "$sdk/bin" && timeout 120 wine minimal-host.exe "$top/samples/photo-24.clp" out.ppm) \
  || fail "the Windows example host does not load a sample from the unpacked zip"
compare -metric AE "$sdk/bin/out.ppm" "$root/tmp/check/ref.png" null: 2>"$work/ae" || true
[ "$(cat "$work/ae")" = 0 ] || fail "the Windows example host's picture differs in $(cat "$work/ae") pixels"
# The tool from the zip, with nothing but the zip's DLLs beside it.
described=$(cd "$sdk/bin" && timeout 120 wine clp.exe info "$top/samples/photo-24.clp") \
  || fail "clp.exe from the unpacked zip does not describe a sample"
[ "$described" = "$top/samples/photo-24.clp: 48 x 32, 24 bpp, None, 4608 bytes (4648 stored), bitmap, entry 0 of 1" ] \
  || fail "clp.exe from the unpacked zip describes a sample wrongly: $described"
make -s -C examples/minimal-host guide || fail "the guide's code blocks are not in the example"
echo "package-check: all passed"
