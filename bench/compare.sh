#!/usr/bin/env bash
# One side-by-side run on this machine: builds what it needs (linux-i386 preset), makes the
# inputs and prints the tables bench/README.md shows. Not run by CI.
#   bench/compare.sh [REPEATS]     (REPEATS >= 5, default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
repeats=${1:-7}
[ "$repeats" -ge 5 ] || { echo "at least 5 repeats" >&2; exit 2; }
[ -x /usr/bin/convert ] || { echo "ImageMagick (/usr/bin/convert) is needed" >&2; exit 2; }
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "Pillow (python3-pil) is needed" >&2; exit 2; }

cmake --preset linux-i386 >/dev/null
cmake --build --preset linux-i386 -j4 --target clp clpfilter bench_save bench_load >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A photograph-like grey picture: a gradient under uniform noise, written by ImageMagick as
# an 8-bit RLE8 BMP, the one file every process below reads.
/usr/bin/convert -size 4096x4096 gradient:gray25-gray75 -attenuate 0.04 +noise Uniform \
  -colorspace Gray -type Palette -compress RLE "BMP3:$work/photo-rle8.bmp"

echo "bench/compare.sh, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 bench/compare.py build/linux-i386 "$work" "$repeats"
