#!/usr/bin/env bash
# The main job on the bundled samples: installs what is missing, builds the Linux filter and
# the clp tool, describes every sample and converts each to a PNG under out/samples/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset linux-i386 >/dev/null
cmake --build --preset linux-i386 --target clp clpfilter >/dev/null
scripts/run-samples.sh build/linux-i386 out/samples
