#!/usr/bin/env bash
# Lists every bundled sample and converts each to a PNG a person can open:
#   scripts/run-samples.sh BUILD_DIR OUT_DIR
# BUILD_DIR holds the built tool (bin/clp) and filter; OUT_DIR receives SAMPLE.png for
# each samples/SAMPLE.clp, or for a sample with no first image (a device bitmap, a
# CF_DIBV5) the folder SAMPLE/ of every picture entry.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR OUT_DIR" >&2
  exit 2
fi
samples=$(cd "$(dirname "$0")/../samples" && pwd)
program="$(cd "$1" && pwd)/bin/clp"
# A Windows build's clp.exe runs under Wine.
if [ -f "$program.exe" ]; then
  wine_run="$(cd "$(dirname "$0")/.." && pwd)/cmake/wine-run.sh"
  clp() { "$wine_run" "$program.exe" "$@"; }
else
  clp() { "$program" "$@"; }
fi
mkdir -p "$2"
out=$(cd "$2" && pwd)

status=0
for sample in "$samples"/*.clp; do
  name=$(basename "$sample" .clp)
  (cd "$samples" && clp list "$name.clp") || status=1
  if clp info "$sample" >/dev/null 2>&1; then
    clp load "$sample" "$out/$name.png" || status=1
  else
    clp load --all -o "$out/$name" "$sample" || status=1
  fi
done
[ $status -eq 0 ] && echo "PNG files in $out"
exit $status
