#!/usr/bin/env bash
# Fetches Debian's source packages of the C libraries that the static Windows build compiles
# itself into DIR (default build/third-party-src), each unpacked with Debian's patches applied:
# libsodium, and qrencode (libqrencode's source package). apt-get checks every file against
# the archive's signed index, so this needs deb-src entries for the machine's release
# (scripts/install-deps.sh adds them) but no root. A package already there is not fetched again.
#
#   scripts/fetch-third-party-sources.sh [DIR]
set -euo pipefail
dir=${1:-$(dirname "$0")/../build/third-party-src}
mkdir -p "$dir"
cd "$dir"

# As root, apt would download as the user _apt, who may not write here.
apt_source=(apt-get source -q -o APT::Sandbox::User=root)

for package in libsodium qrencode; do
  if compgen -G "$package-[0-9]*/" >/dev/null; then
    continue
  fi
  if "${apt_source[@]}" "$package"; then
    continue
  fi
  # libsodium carries security fixes in Debian's patches: without them, no build. qrencode's
  # Debian part is packaging alone (5 KB), and some mirrors lack it: upstream's tarball as
  # Debian ships it, checked by apt all the same, will do for a QR code of our own URL.
  if [[ $package != qrencode ]]; then
    echo "Could not fetch Debian's source package $package" >&2
    exit 1
  fi
  echo "Debian's changes to $package could not be fetched: unpacking its upstream tarball alone"
  "${apt_source[@]}" --tar-only "$package"
  orig=$(compgen -G "${package}_*.orig.tar.*" | head -n 1)
  version=${orig#"${package}_"}
  version=${version%.orig.tar.*}
  mkdir "$package-$version"
  tar -xf "$orig" -C "$package-$version" --strip-components=1
done
