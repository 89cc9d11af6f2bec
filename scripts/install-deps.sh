#!/usr/bin/env bash
# Installs, as root with apt-get, whatever the build and the tests need and the machine lacks.
set -euo pipefail

packages=(
  cmake ninja-build g++ libgtest-dev googletest   # native build and unit tests
  g++-mingw-w64-x86-64                             # Windows cross build
  wine wine64                                      # Windows tests
  iproute2 util-linux ncat                         # network namespaces; the benchmark's peer
  tmux                                             # the chat client driven as a person uses it
  gnuplot-nox                                      # the benchmark's chart
  clang clang-format                               # thread-safety analysis; formatting
  libclang-rt-dev                                  # the fuzz targets: libFuzzer, clang's sanitizers
  dpkg-dev file lintian systemd strace unzip       # packages (CPack) and their checks
  nsis osslsigncode openssl                        # the Windows installer; signing (and its check)
  libboost1.81-dev                                 # Boost.Beast and Asio (header-only): HTTP, WebSocket
  libsodium-dev minisign                           # update signatures: verifying; signing and test keys
  libqrencode-dev                                  # the web gateway's QR code on the console
  chromium                                         # the web page's tests in a real browser (node and npm: the machine's)
  # The ARM builds (presets arm64, armhf): Debian's cross compilers, the targets' libraries from
  # the multiarch packages, and qemu's user-mode emulation for their tests, with the targets' C
  # and C++ libraries where its dynamic loader looks.
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user
  libsodium-dev:arm64 libqrencode-dev:arm64 libc6:arm64 libstdc++6:arm64
  libsodium-dev:armhf libqrencode-dev:armhf libc6:armhf libstdc++6:armhf
)

# The ARM packages above need their architectures known to dpkg (and apt's lists of them, which
# the update below fetches).
for arch in arm64 armhf; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    if [[ $(id -u) -ne 0 ]]; then
      echo "Run as root (dpkg --add-architecture $arch needs it) or add the architecture yourself." >&2
      exit 1
    fi
    dpkg --add-architecture "$arch"
  fi
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    echo "Run as root (apt-get needs it) or install these yourself." >&2
    exit 1
  fi
  apt-get update -q
  # A multiarch library must be the same version for every architecture: installing the ARM C
  # library can upgrade the host's (libc6 and the packages built with it, such as libc-bin and
  # libc6-dev) to the archive's version, which apt does when the host's is named with them.
  host_libc=$(dpkg-query -W -f='${Version}' libc6:"$(dpkg --print-architecture)" 2>/dev/null || true)
  if [[ " ${missing[*]}" == *:arm* ]]; then missing+=(libc6); fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  now_libc=$(dpkg-query -W -f='${Version}' libc6:"$(dpkg --print-architecture)" 2>/dev/null || true)
  if [[ $host_libc != "$now_libc" ]]; then
    echo "The host's C library (libc6) went from ${host_libc:-none} to $now_libc with the ARM ones"
  fi
fi

# The web page's browser tests: playwright-core and axe-core as package-lock.json pins them
# (no browser download: the tests drive Debian's chromium).
web_tests="$(dirname "$0")/../tests/web"
if ! cmp -s "$web_tests/package-lock.json" "$web_tests/node_modules/.installed-lock.json"; then
  echo "Installing the browser tests' npm packages (tests/web)"
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix "$web_tests" --no-audit --no-fund
  cp "$web_tests/package-lock.json" "$web_tests/node_modules/.installed-lock.json"
fi

# The static Windows build compiles libsodium and libqrencode from Debian's source packages
# (scripts/fetch-third-party-sources.sh): apt needs deb-src entries for them.
if ! apt-get source --print-uris -q libsodium >/dev/null 2>&1; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Run as root (apt-get needs it) or add deb-src entries for Debian's main archive yourself." >&2
    exit 1
  fi
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  echo "Adding Debian's source packages for $codename to apt's sources"
  cat >/etc/apt/sources.list.d/quorv-deb-src.sources <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update -q
fi
"$(dirname "$0")"/fetch-third-party-sources.sh
