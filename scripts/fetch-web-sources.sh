#!/usr/bin/env bash
# Fetches the C sources the page compiles in: libimagequant 2.17.0, the palette builder the
# Linux tool links, as Debian 12 ships its source package (with whatever patches Debian's
# current revision of it applies). The package comes through apt, from the Debian mirrors
# this machine's apt already uses (sources.list or deb822 files alike), with a source entry
# of our own in a private apt state, so that the machine's apt configuration is left as it
# was; the upstream tarball is checked against the hash below.
#
#   scripts/fetch-web-sources.sh [DIR]    unpacks into DIR (default: build/sources of the tree)
#
# Safe to run again: a complete unpacked tree is kept.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

package=libimagequant
tarball=libimagequant_2.17.0.orig.tar.gz
tarball_sha256=9f6cc50182be4d2ece75118aa0b0fd3e9bbad06e94fd6b9eb3a4c08129c2dd26
folder=libimagequant-2.17.0

destination=${1:-$top/build/sources}
if [ -f "$destination/$folder/.complete" ]; then exit 0; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"

# A source entry for the Debian 12 mirror apt reads binary packages from, found by the
# packages step's own rule.
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
options=
[ -r "$keyring" ] && options="[signed-by=$keyring] "
mirror=$("$top/scripts/debian-mirror.sh") ||
  { echo "fetch-web-sources: no Debian 12 mirror to fetch $package's source package from (see above)" >&2; exit 1; }
echo "deb-src ${options}${mirror} bookworm main" >"$work/sources.list"

apt_private=(-q -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User=root)
apt-get "${apt_private[@]}" update >"$work/update.log" 2>&1 ||
  { cat "$work/update.log" >&2; echo "fetch-web-sources: apt could not read the source index" >&2; exit 1; }
(cd "$work/download" && apt-get "${apt_private[@]}" source --download-only "$package" >"$work/source.log" 2>&1) ||
  { cat "$work/source.log" >&2; echo "fetch-web-sources: apt could not fetch $package" >&2; exit 1; }

echo "$tarball_sha256  $work/download/$tarball" | sha256sum --check --quiet ||
  { echo "fetch-web-sources: $tarball is not the one this tree was made with" >&2; exit 1; }
dpkg-source -q -x "$work/download/"*.dsc "$work/unpacked" >"$work/unpack.log" 2>&1 ||
  { cat "$work/unpack.log" >&2; echo "fetch-web-sources: dpkg-source could not unpack $package" >&2; exit 1; }
mkdir -p "$destination"
rm -rf "${destination:?}/$folder"
mv "$work/unpacked" "$destination/$folder"
touch "$destination/$folder/.complete"
echo "fetch-web-sources: $package $(dpkg-parsechangelog -l "$destination/$folder/debian/changelog" -S Version) unpacked in $destination/$folder"
