#!/usr/bin/env bash
# Checks what scripts/package.sh wrote to build/packages/ (as root: the server runs in a network
# namespace of its own):
# - the .deb: its files, its control fields, lintian without errors, and, unpacked, its systemd
#   units (scripts/check-systemd-unit.sh), its server, started in a private network and
#   joined by a client and by its own quorv-chat, and its quorv-web, started with no option
#   beside it, where a desktop and a phone-sized Chromium page chat with each other, with a raw
#   TCP client and with its quorv-chat (tests/web's `packaged` case), serving the downloads
#   installed with it byte for byte;
# - the tarball: the same files as the .deb;
# - the arm64 and armhf .deb and tarballs: the same files, Architecture and Depends, lintian,
#   ARM programs, their units checked against the ARM programs' system calls under qemu, and
#   their server and quorv-web, unpacked and run under qemu, chatting with the amd64 package's
#   quorv-chat and Chromium (the same `packaged` case) and serving their downloads; their
#   quorv-chat finds its own platform's signed client there (`--update`: up to date);
# - the zip: the four programs (x86-64 Windows console programs), the read-me, the licence and
#   the downloads;
# - setup.exe: an x86-64 Windows program that installs silently under Wine, its quorv-web.exe
#   passing the same `packaged` case; with QUORV_SIGN_CHECK_CA set (the CA of the
#   certificate that signed them, as scripts/test-all.sh sets it), every signed Windows file
#   passes `osslsigncode verify` against that CA, and a copy with one byte changed fails it;
# - build/packages/downloads/: quorv-chat for both platforms and setup.exe, signed for updates
#   (see below), and the same files in the .deb, the tarball and the zip, and the clients in
#   setup.exe, installed silently under Wine (it can't carry itself), each verifying under the
#   update key. Without QUORV_UPDATE_SECRET_KEY_FILE the packages must hold no downloads at all.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^project(quorv VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
dir=build/packages
deb=$dir/quorv_${version}_amd64.deb
tarball=$dir/quorv-${version}-linux-x86_64.tar.gz
zip=$dir/quorv-${version}-win64.zip
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# quorv-chat keeps its source port in a state folder: this check's own, not the user's.
export XDG_STATE_HOME=$work/state

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
same() {  # same <what> <expected> <actual>
  if [[ $2 != "$3" ]]; then
    printf 'expected:\n%s\ngot:\n%s\n' "$2" "$3" >&2
    fail "$1"
  fi
  echo "ok: $1"
}

for f in "$deb" "$tarball" "$zip"; do
  [[ -f $f ]] || fail "$f is missing (run scripts/package.sh)"
done

# The signed clients that every package carries when an update key signed them, and setup.exe,
# which every package but itself carries.
setup_name=quorv-${version}-setup.exe
client_names=
download_names=
if [[ -n ${QUORV_UPDATE_SECRET_KEY_FILE:-} ]]; then
  client_names="quorv-chat-linux-aarch64
quorv-chat-linux-aarch64.minisig
quorv-chat-linux-armhf
quorv-chat-linux-armhf.minisig
quorv-chat-linux-x86_64
quorv-chat-linux-x86_64.minisig
quorv-chat-windows-x86_64.exe
quorv-chat-windows-x86_64.exe.minisig"
  download_names="$client_names
$setup_name
$setup_name.minisig"
fi
# with_downloads <folder> <files>: the sorted list of <files> and the downloads under <folder>.
with_downloads() {
  { echo "$2"; [[ -z $download_names ]] || echo "$download_names" | sed "s|^|$1/|"; } | sort
}
# same_downloads <what> <folder> [<names>]: the downloads in <folder> (by default all of them)
# are build/packages/downloads' own (their signatures are checked at the end, in every package).
packaged_downloads=()
same_downloads() {
  local name names=${3:-$download_names}
  [[ -n $names ]] || return 0
  packaged_downloads+=("$1:$2")
  for name in $names; do
    cmp -s "$dir/downloads/$name" "$2/$name" || fail "$1: $name differs from $dir/downloads/$name"
  done
  echo "ok: $1 holds the signed downloads"
}

echo "=== $deb ==="
linux_files=$(with_downloads usr/lib/quorv/downloads "usr/bin/quorv-chat
usr/bin/quorv-server
usr/bin/quorv-updater
usr/bin/quorv-web
usr/lib/systemd/system/quorv-server.service
usr/lib/systemd/system/quorv-web.service
usr/share/doc/quorv/README.md
usr/share/doc/quorv/changelog.gz
usr/share/doc/quorv/copyright")
# With the downloads, the lintian override for their clients of other architectures.
[[ -z $download_names ]] || linux_files=$(printf '%s\nusr/share/lintian/overrides/quorv\n' "$linux_files" | sort)
same "files of the .deb" "$linux_files" \
  "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort)"
same "Package, Version, Architecture, Section" "quorv $version amd64 net" \
  "$(dpkg-deb -f "$deb" Package Version Architecture Section | sed 's/^[^:]*: //' | xargs)"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* && $depends == *libstdc++6* ]] || fail "Depends lacks libc6 or libstdc++6: $depends"
echo "ok: Depends: $depends"
[[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no Maintainer"

lintian --fail-on error "$deb" || fail "lintian found errors"
echo "ok: lintian, no errors"

root=$work/deb
dpkg -x "$deb" "$root"
scripts/check-systemd-unit.sh "$root/usr/lib/systemd/system/quorv-server.service" \
  "$root/usr/bin/quorv-server" || fail "the packaged systemd unit"
scripts/check-systemd-unit.sh "$root/usr/lib/systemd/system/quorv-web.service" \
  "$root/usr/bin/quorv-web" "$root/usr/bin/quorv-server" || fail "the packaged quorv-web unit"
same_downloads "the .deb" "$root/usr/lib/quorv/downloads"

# The packaged server, in a network of its own: a client connects, is named, sees its join.
cat >"$work/join.sh" <<'JOIN'
set -eu
ip link set lo up
"$1" >"$2" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
connected=no
for _ in $(seq 50); do
  if exec 3<>/dev/tcp/127.0.0.1/8000; then connected=yes && break; fi 2>/dev/null
  sleep 0.1
done
[ $connected = yes ] || { echo "the server never listened on port 8000"; exit 1; }
named= joined=
IFS= read -r -t 5 named <&3 || true
IFS= read -r -t 5 joined <&3 || true
case $named in "[USERNAME]"*) ;; *) echo "not named: $named"; exit 1 ;; esac
[ "$joined" = "[SYSTEM]${named#\[USERNAME\]} joined QUORV server" ] || { echo "no join: $joined"; exit 1; }
# The packaged chat client joins too, and its line comes back to it.
echo=$(printf 'hello from the package\n' | timeout 10 "$3" --plain 127.0.0.1 | grep -x '\[SELF\].*' || true)
[ "$echo" = "[SELF]hello from the package" ] || { echo "quorv-chat got no echo: $echo"; exit 1; }
echo "$named"
JOIN
timeout 30 unshare -n bash "$work/join.sh" "$root/usr/bin/quorv-server" "$work/server.log" \
  "$root/usr/bin/quorv-chat" ||
  fail "the packaged server did not name a client: $(cat "$work/server.log")"
grep -qx "QUORV server running on port 8000" "$work/server.log" || fail "no banner"
echo "ok: the packaged server named a client, and the packaged quorv-chat chatted"

# The packaged gateway, as `quorv-web` with no option runs it: Chromium chats through it with a
# raw TCP client, and it serves the downloads installed beside it (none without a key).
browser_case=(tests/web/in_namespace.sh node tests/web/browser/run.mjs --case packaged
  --server "$root/usr/bin/quorv-server" --web "$root/usr/bin/quorv-web"
  --chat "$root/usr/bin/quorv-chat" --artifacts "$work/browser")
[[ -z $download_names ]] || browser_case+=(--expect-downloads "$root/usr/lib/quorv/downloads")
timeout 150 "${browser_case[@]}" || fail "the packaged quorv-web in the browser"
echo "ok: the packaged quorv-web chatted with Chromium and served its downloads"

echo "=== $tarball ==="
same "files of the tarball (the .deb's)" "$linux_files" \
  "$(tar -tzf "$tarball" | grep -v '/$' | sed "s|^quorv-${version}-linux-x86_64/||" | sort)"
tar -xzf "$tarball" -C "$work"
same_downloads "the tarball" "$work/quorv-${version}-linux-x86_64/usr/lib/quorv/downloads"

# --- the ARM packages: check_arm <dpkg architecture> <platform> <qemu> <what file says> ---------
# The amd64 package's quorv-chat ($root) is the native client that chats with them.
check_arm() {
  local arch=$1 platform=$2 qemu=$3 kind=$4
  local arm_deb=$dir/quorv_${version}_$arch.deb arm_tarball=$dir/quorv-${version}-$platform.tar.gz
  local arm_root=$work/$arch program
  echo "=== $arm_deb ==="
  [[ -f $arm_deb && -f $arm_tarball ]] || fail "$arm_deb or $arm_tarball is missing (run scripts/package.sh)"
  same "files of the $arch .deb" "$linux_files" \
    "$(dpkg-deb --fsys-tarfile "$arm_deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort)"
  same "Package, Version, Architecture, Section of the $arch .deb" "quorv $version $arch net" \
    "$(dpkg-deb -f "$arm_deb" Package Version Architecture Section | sed 's/^[^:]*: //' | xargs)"
  # The same packages as the amd64 one depends on, each of this architecture (versions differ).
  same "Depends of the $arch .deb, without versions (the amd64 one's)" \
    "$(dpkg-deb -f "$deb" Depends | sed 's/ ([^)]*)//g')" \
    "$(dpkg-deb -f "$arm_deb" Depends | sed 's/ ([^)]*)//g')"
  echo "ok: Depends: $(dpkg-deb -f "$arm_deb" Depends)"
  lintian --fail-on error "$arm_deb" || fail "lintian found errors in the $arch .deb"
  echo "ok: lintian, no errors"
  dpkg -x "$arm_deb" "$arm_root"
  for program in quorv-server quorv-chat quorv-updater quorv-web; do
    [[ $(file -b "$arm_root/usr/bin/$program") == "$kind"* ]] ||
      fail "$arch: $program is $(file -b "$arm_root/usr/bin/$program")"
  done
  echo "ok: the four programs are $kind"
  QUORV_EMULATOR=$qemu scripts/check-systemd-unit.sh "$arm_root/usr/lib/systemd/system/quorv-server.service" \
    "$arm_root/usr/bin/quorv-server" || fail "the $arch systemd unit"
  QUORV_EMULATOR=$qemu scripts/check-systemd-unit.sh "$arm_root/usr/lib/systemd/system/quorv-web.service" \
    "$arm_root/usr/bin/quorv-web" "$arm_root/usr/bin/quorv-server" || fail "the $arch quorv-web unit"
  same_downloads "the $arch .deb" "$arm_root/usr/lib/quorv/downloads"

  # The unpacked programs under qemu, each through a script that execs it there, in a network
  # of their own: Chromium and the native quorv-chat chat through them.
  mkdir -p "$work/$arch-run"
  for program in quorv-server quorv-web quorv-chat; do
    printf '#!/bin/sh\nexec %s %s "$@"\n' "$qemu" "$arm_root/usr/bin/$program" >"$work/$arch-run/$program"
    chmod +x "$work/$arch-run/$program"
  done
  browser_case=(tests/web/in_namespace.sh node tests/web/browser/run.mjs --case packaged
    --server "$work/$arch-run/quorv-server" --web "$work/$arch-run/quorv-web"
    --chat "$root/usr/bin/quorv-chat" --artifacts "$work/browser-$arch")
  [[ -z $download_names ]] || browser_case+=(--expect-downloads "$arm_root/usr/lib/quorv/downloads")
  timeout 200 "${browser_case[@]}" || fail "the $arch quorv-web under qemu in the browser"
  echo "ok: the $arch server and quorv-web under qemu chatted with Chromium and the amd64 quorv-chat"
  if [[ -n $download_names ]]; then
    # Its quorv-chat, beside them, asks the box for its own platform's client, which verifies
    # and is no newer.
    cat >"$work/$arch-update.sh" <<'UPDATE'
set -eu
ip link set lo up
"$1/quorv-server" >/dev/null 2>&1 &
server=$!
"$1/quorv-web" >/dev/null 2>&1 &
web=$!
trap 'kill $server $web 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  if curl -sf -o /dev/null http://127.0.0.1:8080/healthz; then break; fi
  sleep 0.1
done
"$1/quorv-chat" --update 127.0.0.1
UPDATE
    said=$(timeout 60 unshare -n sh "$work/$arch-update.sh" "$work/$arch-run" 2>&1) ||
      fail "the $arch quorv-chat --update: $said"
    [[ $said == "quorv-chat $version is up to date"* ]] || fail "the $arch quorv-chat --update: $said"
    echo "ok: the $arch quorv-chat found its own signed client ($said)"
  fi

  echo "=== $arm_tarball ==="
  same "files of the $arch tarball (the .deb's)" "$linux_files" \
    "$(tar -tzf "$arm_tarball" | grep -v '/$' | sed "s|^quorv-${version}-$platform/||" | sort)"
  tar -xzf "$arm_tarball" -C "$work"
  same_downloads "the $arch tarball" "$work/quorv-${version}-$platform/usr/lib/quorv/downloads"
}
check_arm arm64 linux-aarch64 qemu-aarch64 "ELF 64-bit LSB pie executable, ARM aarch64"
check_arm armhf linux-armhf qemu-arm "ELF 32-bit LSB pie executable, ARM, EABI5"

echo "=== $zip ==="
top=quorv-${version}-win64
same "files of the zip" "$(with_downloads "$top/downloads" "$top/LICENSE.txt
$top/README.md
$top/quorv-chat.exe
$top/quorv-updater.exe
$top/quorv-web.exe
$top/server.exe")" "$(unzip -Z1 "$zip" | grep -v '/$' | sort)"
unzip -q "$zip" -d "$work/zip"
for exe in server.exe quorv-updater.exe quorv-chat.exe quorv-web.exe; do
  kind=$(file -b "$work/zip/$top/$exe")
  [[ $kind == "PE32+ executable (console) x86-64"* ]] || fail "$exe: $kind"
done
echo "ok: the four programs are x86-64 Windows console programs"
same_downloads "the zip" "$work/zip/$top/downloads"

# --- the Windows installer and the signatures -------------------------------------------------
setup=$dir/quorv-${version}-setup.exe
echo "=== $setup ==="
[[ -f $setup ]] || fail "$setup is missing (run scripts/package.sh)"
kind=$(file -b "$setup")
[[ $kind == "PE32+ executable (GUI) x86-64"* ]] || fail "setup.exe: $kind"
echo "ok: setup.exe is an x86-64 Windows program, $(stat -c %s "$setup") bytes"
# What setup.exe installs, as a person gets it: installed silently under Wine, in a fresh prefix
# and a network of its own, with a wineserver of its own (tests/web/in_namespace.sh), which ends
# with the services it started. Its downloads are copied out for the checks below (7z, which
# could unpack setup.exe, is not at hand); then, the two services stopped so that their ports are
# free, the installed quorv-web.exe runs the browser's `packaged` case as the .deb's did.
cat >"$work/setup.sh" <<'SETUP'
set -eu
setup=$1 work=$2
shift 2
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot -i >/dev/null 2>&1
wineserver -w
wine "$setup" /S
installed="$WINEPREFIX/drive_c/Program Files/QUORV"
[ -f "$installed/quorv-web.exe" ] || { echo "setup.exe installed no quorv-web.exe" >&2; exit 1; }
expect=
if [ -d "$installed/downloads" ]; then
  cp -r "$installed/downloads" "$work/setup-downloads"
  expect="$installed/downloads"
fi
wine net stop quorv-web >/dev/null
wine net stop quorv-server >/dev/null
"$@" --web-exe "$installed/quorv-web.exe" ${expect:+--expect-downloads "$expect"}
SETUP
timeout 420 tests/web/in_namespace.sh sh "$work/setup.sh" "$PWD/$setup" "$work" \
  node tests/web/browser/run.mjs --case packaged --server "$root/usr/bin/quorv-server" \
  --chat "$root/usr/bin/quorv-chat" --artifacts "$work/browser-setup" ||
  fail "setup.exe's quorv-web under Wine, installed silently, in the browser"
echo "ok: the quorv-web.exe that setup.exe installed chatted with Chromium and served its downloads"
same "downloads installed by setup.exe" "$client_names" "$(ls "$work/setup-downloads" 2>/dev/null)"
same_downloads "setup.exe" "$work/setup-downloads" "$client_names"
if [[ -n ${QUORV_SIGN_CHECK_CA:-} ]]; then
  # As shipped: the zip's programs, setup.exe, and what setup.exe alone may hold (the service
  # host, the chat client, the uninstaller as packed, which the installer's build keeps a copy of).
  signed=("$setup" build/windows-release/service/quorv-service.exe
    build/windows-release/client/chat/quorv-chat.exe
    build/windows-release/packaging/windows/installer/quorv-${version}-setup-uninstall.exe)
  for exe in $(unzip -Z1 "$zip" | grep '\.exe$'); do signed+=("$work/zip/$exe"); done
  for f in "${signed[@]}"; do
    osslsigncode verify -CAfile "$QUORV_SIGN_CHECK_CA" -in "$f" >"$work/verify.log" 2>&1 ||
      { cat "$work/verify.log" >&2; fail "signature of $f"; }
    echo "ok: signature of ${f##*/}"
  done
  # One byte changed in the middle of the signed content must break the signature.
  tampered=$work/tampered.exe
  cp "$setup" "$tampered"
  offset=$(($(stat -c %s "$tampered") / 3))
  byte=$(od -An -tu1 -j "$offset" -N1 "$tampered" | tr -d ' ')
  printf "\\$(printf %03o $(((byte + 1) % 256)))" |
    dd of="$tampered" bs=1 seek="$offset" conv=notrunc status=none
  if osslsigncode verify -CAfile "$QUORV_SIGN_CHECK_CA" -in "$tampered" >/dev/null 2>&1; then
    fail "setup.exe with one byte changed still verifies"
  fi
  echo "ok: setup.exe with one byte changed fails verification"
else
  echo "signatures not checked (QUORV_SIGN_CHECK_CA names the CA to check them against)"
fi
# --- end of the Windows installer block --------------------------------------------------------

# --- quorv-chat's signed updates: with QUORV_UPDATE_SECRET_KEY_FILE set (as scripts/test-all.sh
# sets it), the downloads folder holds both clients, each verifying under that key with the
# trusted comment "quorv-chat <version> <platform>", and setup.exe, the very file beside the zip,
# with "quorv-setup <version> windows-x86_64"; one byte changed breaks each. ------------------
if [[ -n ${QUORV_UPDATE_SECRET_KEY_FILE:-} ]]; then
  echo "=== $dir/downloads ==="
  minisign_password() {
    if [[ -n ${QUORV_UPDATE_PASSWORD_FILE:-} ]]; then cat "$QUORV_UPDATE_PASSWORD_FILE"; fi
  }
  minisign_password | minisign -R -s "$QUORV_UPDATE_SECRET_KEY_FILE" -p "$work/update.pub" >/dev/null
  cmp -s "$setup" "$dir/downloads/$setup_name" || fail "$dir/downloads/$setup_name is not $setup"
  echo "ok: the downloads' $setup_name is $setup"
  # <name>|<kind of file>|<trusted comment>
  signed_downloads=("quorv-chat-linux-x86_64|ELF 64-bit LSB pie executable, x86-64|quorv-chat $version linux-x86_64"
    "quorv-chat-windows-x86_64.exe|PE32+ executable (console) x86-64|quorv-chat $version windows-x86_64"
    "quorv-chat-linux-aarch64|ELF 64-bit LSB pie executable, ARM aarch64|quorv-chat $version linux-aarch64"
    "quorv-chat-linux-armhf|ELF 32-bit LSB pie executable, ARM, EABI5|quorv-chat $version linux-armhf"
    "$setup_name|PE32+ executable (GUI) x86-64|quorv-setup $version windows-x86_64")
  for signed_download in "${signed_downloads[@]}"; do
    IFS='|' read -r name kind comment <<<"$signed_download"
    file=$dir/downloads/$name
    [[ -f $file && -f $file.minisig ]] || fail "$file or its .minisig is missing"
    [[ $(file -b "$file") == "$kind"* ]] || fail "$file is not a $kind: $(file -b "$file")"
    same "trusted comment of $name" "Trusted comment: $comment" \
      "$(minisign -V -p "$work/update.pub" -m "$file" | sed -n 's/^Trusted comment/&/p')"
    cp "$file" "$work/tampered-update"
    printf x | dd of="$work/tampered-update" bs=1 seek=$(($(stat -c %s "$file") / 2)) conv=notrunc status=none
    if minisign -V -q -p "$work/update.pub" -x "$file.minisig" -m "$work/tampered-update" 2>/dev/null; then
      fail "$name with one byte changed still verifies"
    fi
    echo "ok: $name with one byte changed fails verification"
    verified=0
    for packaged in "${packaged_downloads[@]}"; do
      # setup.exe's own downloads hold the clients alone.
      [[ ${packaged%%:*} == setup.exe && $name == "$setup_name" ]] && continue
      minisign -V -q -p "$work/update.pub" -m "${packaged#*:}/$name" ||
        fail "$name in ${packaged%%:*}: its signature does not verify"
      verified=$((verified + 1))
    done
    echo "ok: $name verifies in $verified packages"
  done
else
  echo "update signatures not checked (QUORV_UPDATE_SECRET_KEY_FILE names the key that signed them)"
fi

echo "=== packages ==="
ls -l "$deb" "$tarball" "$zip" "$setup" "$dir"/quorv_"$version"_{arm64,armhf}.deb \
  "$dir"/quorv-"$version"-linux-{aarch64,armhf}.tar.gz
