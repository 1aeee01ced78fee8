#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: Linux i386, Linux i386
# under AddressSanitizer + UndefinedBehaviorSanitizer, the Linux test programs under
# valgrind's memcheck, Windows i686 under Wine (each of these replays every fuzz target's
# seeds too), a short bounded run of each fuzz target, and the web page in headless
# Chromium. Ends with the test runner's summary of each preset. Then the packages are built
# and tried where a user installs them.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh || { echo "installing the build dependencies failed" >&2; exit 1; }

presets=(linux-i386 linux-i386-asan windows-i686 fuzz)
declare -A summary
status=0
for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >"build-$preset.log" 2>&1 || ! cmake --build --preset "$preset" >>"build-$preset.log" 2>&1; then
    tail -n 60 "build-$preset.log"
    summary[$preset]="build failed (see build-$preset.log)"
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
  log=$(mktemp)
  ctest --preset "$preset" 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  summary[$preset]=$(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)
  rm -f "$log"
  if [ "$preset" = linux-i386 ]; then
    # The same test programs once more, whole, under valgrind's memcheck.
    echo "=== valgrind: every Linux test program under memcheck"
    if scripts/valgrind-tests.sh build/linux-i386 6 | tee "$log"; then
      summary[valgrind]="clean: $(tail -n 1 "$log")"
    else
      summary[valgrind]="memcheck errors: $(grep FAILED "$log" | tr '\n' ' ')"
      status=1
    fi
    rm -f "$log"
  fi
done

# The page: built to WebAssembly, then tried in headless Chromium against the Linux build.
echo "=== web: configure, build, and test in headless Chromium"
if cmake --preset web >build-web.log 2>&1 && cmake --build --preset web >>build-web.log 2>&1 &&
   (cd tests/web && timeout 300 npm ci --no-audit --no-fund) >>build-web.log 2>&1; then
  rm -f build-web.log
  log=$(mktemp)
  if timeout 400 node tests/web/run-tests.mjs 2>&1 | tee "$log" && [ "${PIPESTATUS[0]}" -eq 0 ]; then
    summary[web]=$(tail -n 1 "$log")
  else
    summary[web]="failed: $(grep -c '^FAIL' "$log") failures (see above)"
    status=1
  fi
  rm -f "$log"
else
  tail -n 60 build-web.log
  summary[web]="build failed (see build-web.log)"
  status=1
fi

# The packages, tried in a clean Debian 12 root and from the unpacked Windows zip.
echo "=== packages"
if [ -z "${summary[linux-i386]##*tests passed*}" ] && [ -z "${summary[windows-i686]##*tests passed*}" ] &&
   scripts/package-check.sh; then
  summary[packages]="the .debs and the zip work where they are installed"
else
  summary[packages]="failed or not built"
  status=1
fi

echo
echo "=== summary"
for preset in linux-i386 valgrind linux-i386-asan windows-i686 fuzz web packages; do
  printf '%-16s %s\n' "$preset" "${summary[$preset]:-not run}"
done
exit $status
