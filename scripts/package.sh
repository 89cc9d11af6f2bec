#!/usr/bin/env bash
# Makes the release packages on a fresh machine: installs what is missing (as root, like
# scripts/test-all.sh), builds the programs in Release natively (preset `release`) and for
# Windows (preset `windows-release`), and has CPack write to build/packages/:
#   quorv_<version>_amd64.deb             Debian and Ubuntu
#   quorv-<version>-linux-x86_64.tar.gz   the same tree, for other Linux systems
#   quorv_<version>_arm64.deb, quorv-<version>-linux-aarch64.tar.gz   the same for 64-bit ARM
#   quorv_<version>_armhf.deb, quorv-<version>-linux-armhf.tar.gz     and 32-bit ARM (ARMv7),
#                                         cross-compiled (presets `arm64`, `armhf`), whose
#                                         clients are signed as quorv-chat-linux-aarch64 and
#                                         quorv-chat-linux-armhf beside the two below
#   quorv-<version>-win64.zip             server.exe, quorv-chat.exe, quorv-updater.exe, quorv-web.exe
#   quorv-<version>-setup.exe             the Windows installer (packaging/windows/installer)
# The version is the one in CMakeLists.txt. scripts/check-packages.sh checks the result.
#
# When a code-signing certificate is configured (see scripts/sign-windows.sh and the README's
# Releasing section), the Windows programs are signed before they are packed, and the
# uninstaller and setup.exe as makensis makes them; otherwise nothing is signed.
#
# Updates of quorv-chat: with QUORV_UPDATE_SECRET_KEY_FILE (a minisign secret key) and, for a
# key that has one, QUORV_UPDATE_PASSWORD_FILE (its password, read by minisign from standard
# input: never on a command line), both builds carry its public key, and the two chat clients
# and setup.exe are signed into build/packages/downloads/ for quorv-web to serve:
#   quorv-chat-linux-x86_64         and .minisig   trusted comment "quorv-chat <version> linux-x86_64"
#   quorv-chat-windows-x86_64.exe   and .minisig   trusted comment "quorv-chat <version> windows-x86_64"
#   quorv-<version>-setup.exe       and .minisig   trusted comment "quorv-setup <version> windows-x86_64"
# (setup.exe for the copies that it installed, which quorv-chat names to the person once it has
# checked it), and every package carries that folder where its quorv-web finds it
# (QUORV_DOWNLOADS_DIR: /usr/lib/quorv/downloads in the .deb and the tarball, `downloads` beside
# quorv-web.exe in the zip and setup.exe), so the programs are all built, signed and stripped
# before any is packed, and setup.exe, which packs the clients, before the other packages. It
# can't carry itself: its own downloads folder holds the clients alone.
# Without it the clients are built with updates switched off (or with QUORV_UPDATE_PUBLIC_KEY,
# a public key alone, when set), nothing is signed and the packages hold no downloads folder.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# The changelog's date is the last commit's, so one commit gives the same packages.
if [[ -z ${SOURCE_DATE_EPOCH:-} ]] && git rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi

out=build/packages
rm -rf "$out"
mkdir -p "$out"
if scripts/sign-windows.sh --configured; then
  echo "Signing the Windows programs, the uninstaller and setup.exe with osslsigncode"
else
  echo "No code-signing certificate configured (QUORV_SIGN_PKCS12 or QUORV_SIGN_PKCS11_MODULE): the Windows files are not signed"
fi
version=$(sed -n 's/^project(quorv VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
downloads=$out/downloads
packaged_downloads=
update_key=${QUORV_UPDATE_PUBLIC_KEY:-}
if [[ -n ${QUORV_UPDATE_SECRET_KEY_FILE:-} ]]; then
  update_public=$(mktemp -d)
  minisign_password() {
    if [[ -n ${QUORV_UPDATE_PASSWORD_FILE:-} ]]; then cat "$QUORV_UPDATE_PASSWORD_FILE"; fi
  }
  minisign_password | minisign -R -s "$QUORV_UPDATE_SECRET_KEY_FILE" -p "$update_public/key.pub" >/dev/null
  update_key=$(sed -n 2p "$update_public/key.pub")
  rm -rf "$update_public"
  mkdir -p "$downloads"
  packaged_downloads=$PWD/$downloads
  echo "Signing quorv-chat's updates with the minisign key $update_key"
  # sign_download <file> <name> <trusted comment>: copies it into the downloads folder as
  # <name> and signs it there; the signature is checked at once.
  sign_download() {
    cp "$1" "$downloads/$2"
    minisign_password | minisign -S -s "$QUORV_UPDATE_SECRET_KEY_FILE" -m "$downloads/$2" \
      -t "$3" -c "$3" >/dev/null
    minisign -V -q -P "$update_key" -m "$downloads/$2"
    echo "Signed $downloads/$2"
  }
  # sign_update <program file> <platform>: the client under its platform's name.
  sign_update() {
    local name=quorv-chat-$2
    [[ $2 == windows-* ]] && name+=.exe
    sign_download "$1" "$name" "quorv-chat $version $2"
  }
  # sign_setup <setup.exe>: under its own name, with a trusted comment of its own.
  sign_setup() { sign_download "$1" "quorv-$version-setup.exe" "quorv-setup $version windows-x86_64"; }
else
  echo "No update signing key configured (QUORV_UPDATE_SECRET_KEY_FILE): quorv-chat's updates are not signed and the packages hold no downloads folder"
  sign_update() { :; }
  sign_setup() { :; }
fi
# The Linux trees' clients by platform name (client/update/platform_name.h): the native one and
# the ARM cross builds.
declare -A linux_platform=([release]=linux-x86_64 [arm64]=linux-aarch64 [armhf]=linux-armhf)
for preset in release arm64 armhf windows-release; do
  echo "=== $preset ==="
  cmake --preset "$preset" -DQUORV_UPDATE_PUBLIC_KEY="$update_key" \
    -DQUORV_DOWNLOADS_DIR="$packaged_downloads"
  cmake --build --preset "$preset" -j 2 --target server quorv-updater quorv-chat quorv-web
  windows_programs=()
  if [[ $preset == windows-* ]]; then
    cmake --build --preset "$preset" -j 2 --target quorv-service
    windows_programs=(build/"$preset"/server/server.exe build/"$preset"/client/updater/quorv-updater.exe
      build/"$preset"/client/chat/quorv-chat.exe build/"$preset"/service/quorv-service.exe
      build/"$preset"/web/quorv-web.exe)
    # Stripped and signed where they lie, so that the zip and setup.exe both pack the signed
    # files (CPack leaves them as they are: stripping after signing would break the signature).
    x86_64-w64-mingw32-strip "${windows_programs[@]}"
    scripts/sign-windows.sh "${windows_programs[@]}"
    sign_update build/"$preset"/client/chat/quorv-chat.exe windows-x86_64
  else
    # Stripped, as CPack strips the packages' programs, with the target's strip (the one that
    # the tree's toolchain names; the host's for the native tree).
    strip_program=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' build/"$preset"/CMakeCache.txt)
    "${strip_program:-strip}" -o build/"$preset"/quorv-chat-stripped build/"$preset"/client/chat/quorv-chat
    sign_update build/"$preset"/quorv-chat-stripped "${linux_platform[$preset]}"
  fi
done
# setup.exe once both clients are signed, which it packs; made afresh, so that it packs the
# files just signed and is itself signed (or not) as configured now. Then signed for updates
# itself, as it is: the other packages carry it.
echo "=== windows-release: setup.exe ==="
rm -f build/windows-release/quorv-"$version"-setup.exe
cmake --build --preset windows-release -j 2 --target installer
cp build/windows-release/quorv-"$version"-setup.exe "$out"/
sign_setup "$out/quorv-$version-setup.exe"
# The other packages, each carrying both clients and setup.exe.
for preset in release windows-release; do
  echo "=== $preset: packages ==="
  staging=build/$preset/cpack
  rm -rf "$staging"
  (cd "build/$preset" && cpack -B "$PWD/cpack")
  find "$staging" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.tar.gz' -o -name '*.zip' \) \
    -exec mv -t "$out" {} +
done

# The ARM trees' .deb and tarball, carrying the same downloads.
for preset in arm64 armhf; do
  echo "=== $preset: packages ==="
  rm -rf "build/$preset/cpack"
  (cd "build/$preset" && cpack -B "$PWD/cpack")
  find "build/$preset/cpack" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.tar.gz' \) \
    -exec mv -t "$out" {} +
done

echo "=== packages ==="
ls -l "$out"
if [[ -d $downloads ]]; then ls -l "$downloads"; fi
