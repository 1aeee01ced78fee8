#!/usr/bin/env bash
# Makes every sample again with the built tool: make-samples.sh BUILD_DIR
# (for example build/linux-i386, holding bin/clp and the filter).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
clp="$(cd "$1" && pwd)/bin/clp"
cd "$here"
/usr/bin/python3 make-sources.py .
"$clp" save -f picture.png picture-rle8.clp --depth 8 --rle
"$clp" save -f picture.png picture-4.clp --depth 4
"$clp" save -f photo.png photo-24.clp
/usr/bin/python3 make-clipboards.py .
"$clp" info text.clp several.clp mixed.clp picture-*.clp photo-*.clp
"$clp" list *.clp
