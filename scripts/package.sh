#!/usr/bin/env bash
# Makes the release packages on a fresh machine: installs what is missing (as root, like
# scripts/test-all.sh), builds the programs in Release natively (preset `release`) and for
# Windows (preset `windows-release`), and has CPack write to build/packages/:
#   quorv_<version>_amd64.deb             Debian and Ubuntu
#   quorv-<version>-linux-x86_64.tar.gz   the same tree, for other Linux systems
#   quorv-<version>-win64.zip             server.exe, quorv-chat.exe and quorv-updater.exe
# The version is the one in CMakeLists.txt. scripts/check-packages.sh checks the result.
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
for preset in release windows-release; do
  echo "=== $preset ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j 2 --target server quorv-updater quorv-chat
  staging=build/$preset/cpack
  rm -rf "$staging"
  (cd "build/$preset" && cpack -B "$PWD/cpack")
  find "$staging" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.tar.gz' -o -name '*.zip' \) \
    -exec mv -t "$out" {} +
done

echo "=== packages ==="
ls -l "$out"
