#!/usr/bin/env bash
# Runs every test program of a Linux i386 build under valgrind's memcheck: each program
# once, whole, in the working folder ctest gives its tests, several at a time. That is every
# GoogleTest program, and every fuzz target's replay, which with no argument feeds the
# target all of its checked-in seeds. Any memcheck error or definite leak fails it.
#
#   scripts/valgrind-tests.sh [BUILD_DIR] [PARALLEL]
#
# BUILD_DIR is a built linux-i386 preset (not the sanitizer one: ASan and memcheck do not
# mix); default build/linux-i386. Tests that ctest runs through another program (python
# scripts, the thread checkers) are left to ctest. Logs go to BUILD_DIR/valgrind/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux-i386}
parallel=${2:-4}
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
[ -f "$build/CTestTestfile.cmake" ] || { echo "$build is not a configured build" >&2; exit 2; }
logs="$build/valgrind"
rm -rf "$logs"
mkdir -p "$logs"

# Each test program with the working folder of its tests.
ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys
seen = {}
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if not command or not command[0].startswith(sys.argv[1]):
        continue
    folder = next((p["value"] for p in test.get("properties", [])
                   if p["name"] == "WORKING_DIRECTORY"), ".")
    seen.setdefault(command[0], folder)
for program, folder in sorted(seen.items()):
    print(program + "\t" + folder)
' "$(cd "$build" && pwd)/" >"$logs/programs.tsv"

run_one() {
  local program=$1 folder=$2 logs=$3 supp=$4
  local name
  name=$(basename "$program")
  if (cd "$folder" && valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
        --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
        --track-origins=yes --suppressions="$supp" --log-file="$logs/$name.valgrind" \
        "$program" >"$logs/$name.out" 2>&1); then
    echo "clean   $name"
  else
    echo "FAILED  $name (see $logs/$name.valgrind and $name.out)"
    return 1
  fi
}
export -f run_one

start=$(date +%s)
status=0
tr '\t' '\n' <"$logs/programs.tsv" |
  xargs -d '\n' -n 2 -P "$parallel" bash -c 'run_one "$0" "$1" "'"$(cd "$logs" && pwd)"'" "'"$PWD/scripts/valgrind.supp"'"' ||
  status=1
echo "valgrind: $(wc -l <"$logs/programs.tsv") programs in $(( $(date +%s) - start )) s"
exit $status
