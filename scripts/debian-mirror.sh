#!/usr/bin/env bash
# Prints the URI of the mirror from which apt takes Debian 12's main component, as apt
# itself reads its sources: the classic one-line /etc/apt/sources.list (what the Debian 12
# installer writes and debootstrap makes) and deb822 .sources files alike. APT_CONFIG
# chooses another configuration, as for apt. Fails with the reason when apt has none.
set -uo pipefail

fail() { echo "debian-mirror: $*" >&2; exit 1; }
command -v apt-get >/dev/null || fail "apt-get is not installed, so there is no apt source to take the mirror from"

# --no-release-info: the targets of every source, also before the first apt-get update.
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
# Tab-separated, as a CD-ROM's URI holds spaces.
targets=$(apt-get indextargets --no-release-info \
  --format $'$(TARGET_OF)\t$(RELEASE)\t$(COMPONENT)\t$(REPO_URI)' 2>"$errors") ||
  fail "apt-get indextargets failed: $(grep -v '^W:' "$errors" | tail -n 1)"

# Binary packages of bookworm's main component, from a mirror debootstrap can fetch from
# (not a CD-ROM, nor an apt transport of apt's own).
mirror=$(awk -F '\t' '$1 == "deb" && $2 == "bookworm" && $3 == "main" && $4 ~ /^(https?:\/\/|file:\/)/ { print $4; exit }' \
  <<<"$targets")
if [ -z "$mirror" ]; then
  listed=$(awk -F '\t' 'NF == 4 { print $1 " " $2 " " $3 " from " $4 }' <<<"$targets" | sort -u | paste -sd ';' | sed 's/;/; /g')
  fail "apt has no source of bookworm main to make the Debian 12 root from (a 'deb URI bookworm main' line in sources.list, or a .sources entry of Suites: bookworm, Components: main); it lists ${listed:-no source at all}"
fi
echo "$mirror"
