#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: Linux i386, Linux i386
# under AddressSanitizer + UndefinedBehaviorSanitizer, the Linux test programs under
# valgrind's memcheck, Windows i686 under Wine (each of these replays every fuzz target's
# seeds too), a short bounded run of each fuzz target, and the web page in headless
# Chromium. Ends with the test runner's summary of each preset. Then the packages are built
# and tried where a user installs them.
set -uo pipefail
cd "$(dirname "$0")/.."

# The line of a step's log that says why it failed: a CMake error with its message, a
# compiler's or apt's error, a failed build edge, else the last line the step wrote.
reason() {
  awk '/CMake Error/ { cmake = 1; line = $0; next }
       cmake && NF { sub(/^[ \t]+/, ""); line = line " " $0; cmake = 0; next }
       /(error|Error|FAILED|^E: )/ && !/ld returned/ { line = $0 }
       NF { last = $0 }
       END { print (line != "" ? line : last) }' "$1" | cut -c 1-300
}
# The names of the tests ctest reports as failed, from its closing list.
failed_tests() {
  sed -n '/The following tests FAILED/,$ s/^[[:space:]]*[0-9]* - \([^ ]*\).*/\1/p' "$1" | paste -sd ' '
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
scripts/install-deps.sh 2>&1 | tee "$log"
if [ "${PIPESTATUS[0]}" -ne 0 ]; then
  echo "installing the build dependencies failed: $(reason "$log")" >&2
  exit 1
fi

presets=(linux-i386 linux-i386-asan windows-i686 fuzz)
declare -A summary
status=0
for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >"build-$preset.log" 2>&1 || ! cmake --build --preset "$preset" >>"build-$preset.log" 2>&1; then
    tail -n 60 "build-$preset.log"
    summary[$preset]="build failed: $(reason "build-$preset.log") (see build-$preset.log)"
    status=1
    continue
  fi
  rm -f "build-$preset.log"
  if [ "$preset" = windows-i686 ]; then
    # Make the Wine prefix before test discovery, which would time out waiting for it.
    prefix="$PWD/build/windows-i686/wineprefix"
    [ -f "$prefix/system.reg" ] || { WINEPREFIX="$prefix" WINEDEBUG=-all wineboot --init >/dev/null 2>&1; WINEPREFIX="$prefix" wineserver -w; }
  fi
  echo "=== $preset: test"
  ctest --preset "$preset" 2>&1 | tee "$log"
  if [ "${PIPESTATUS[0]}" -eq 0 ]; then
    summary[$preset]=$(grep -E 'tests passed' "$log" | tail -n 1)
  else
    status=1
    counted=$(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)
    failed=$(failed_tests "$log")
    summary[$preset]="failed: ${counted:-$(reason "$log")}${failed:+: $failed}"
  fi
  if [ "$preset" = linux-i386 ]; then
    # The same test programs once more, whole, under valgrind's memcheck.
    echo "=== valgrind: every Linux test program under memcheck"
    if scripts/valgrind-tests.sh build/linux-i386 6 | tee "$log"; then
      summary[valgrind]="clean: $(tail -n 1 "$log")"
    else
      failed=$(grep FAILED "$log" | paste -sd ' ')
      summary[valgrind]="memcheck errors: ${failed:-$(reason "$log")}"
      status=1
    fi
  fi
done

# The page: built to WebAssembly, then tried in headless Chromium against the Linux build.
echo "=== web: configure, build, and test in headless Chromium"
if cmake --preset web >build-web.log 2>&1 && cmake --build --preset web >>build-web.log 2>&1 &&
   (cd tests/web && timeout 300 npm ci --no-audit --no-fund) >>build-web.log 2>&1; then
  rm -f build-web.log
  if timeout 400 node tests/web/run-tests.mjs 2>&1 | tee "$log" && [ "${PIPESTATUS[0]}" -eq 0 ]; then
    summary[web]=$(tail -n 1 "$log")
  else
    failures=$(grep -c '^FAIL' "$log")
    first=$(grep -m 1 '^FAIL' "$log")
    summary[web]="failed: $failures failures${first:+, the first: $first}"
    [ -n "$first" ] || summary[web]="failed: $(reason "$log")"
    status=1
  fi
else
  tail -n 60 build-web.log
  summary[web]="build failed: $(reason build-web.log) (see build-web.log)"
  status=1
fi

# The packages, tried in a clean Debian 12 root and from the unpacked Windows zip.
echo "=== packages"
unbuilt=
for preset in linux-i386 windows-i686; do
  case ${summary[$preset]:-build failed} in "build failed"*) unbuilt+="${unbuilt:+ and }$preset" ;; esac
done
if [ -n "$unbuilt" ]; then
  summary[packages]="not run: they are made from the $unbuilt build, which failed"
  status=1
elif scripts/package-check.sh 2>&1 | tee "$log" && [ "${PIPESTATUS[0]}" -eq 0 ]; then
  summary[packages]="the .debs and the zip work where they are installed"
else
  # package-check.sh names its failure last, as "package-check: WHY".
  said=$(grep '^package-check: ' "$log" | tail -n 1)
  summary[packages]="failed: ${said#package-check: }"
  [ -n "$said" ] || summary[packages]="failed: $(reason "$log")"
  status=1
fi

echo
echo "=== summary"
for preset in linux-i386 valgrind linux-i386-asan windows-i686 fuzz web packages; do
  printf '%-16s %s\n' "$preset" "${summary[$preset]:-not run}"
done
exit $status
