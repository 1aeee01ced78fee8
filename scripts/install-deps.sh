#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine lacks to build and test every preset.
# Safe to run again: apt skips what is already there.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive

packages=(
  build-essential cmake ninja-build g++-multilib clang lld libclang-rt-14-dev
  g++-mingw-w64-i686 wine wine32
  googletest libbenchmark-dev:i386 libc6-dbg:i386
  libfreetype-dev:i386 libfontconfig-dev:i386 fonts-dejavu-core
  libpng-dev:i386 libimagequant-dev:i386
  libjpeg62-turbo-dev:i386 libgif-dev:i386 libtiff-dev:i386 libwebp-dev:i386
  libwmf-dev:i386 libemf2svg-dev:i386 librsvg2-dev:i386 librsvg2-bin libexpat1-dev:i386 fonts-urw-base35
  python3 python3-pil imagemagick valgrind binutils-mingw-w64-i686
  dpkg-dev lintian pkg-config zip unzip file debootstrap
  help2man pngquant emscripten chromium
  shared-mime-info libglib2.0-bin
  nettle-dev:i386 nlohmann-json3-dev
  parallel openssh-server openssh-client rsync jq
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm drives the page's tests; some Node.js builds bring their own, Debian's comes apart.
command -v npm >/dev/null || missing+=(npm)
# The tests start their own sshd on a loopback port. When this script is what brings
# openssh-server, Debian's marker keeps the system's sshd (which the package would start on
# every address, now and at boot) from running; an sshd already installed is left alone.
if printf '%s\n' "${missing[@]}" | grep -qx openssh-server; then
  $SUDO mkdir -p /etc/ssh
  $SUDO touch /etc/ssh/sshd_not_to_be_run
fi
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
elif [ -n "${need_update:-}" ]; then
  $SUDO apt-get update -q
fi

# The C sources the page compiles in (libimagequant), from Debian's source package.
"$(dirname "$0")/fetch-web-sources.sh"
