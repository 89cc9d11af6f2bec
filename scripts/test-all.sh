#!/usr/bin/env bash
# The whole test suite on a fresh machine: installs what is missing, builds natively and for
# Windows, runs every test natively and under Wine, then the native suite again under
# AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer.
# End-to-end tests make network namespaces of their own, so this runs as root.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

run() {
  echo "=== $* ==="
  "$@"
}

# The Windows build first: the native end-to-end suite drives its server.exe under Wine.
for preset in windows native asan tsan; do
  run cmake --preset "$preset"
  run cmake --build --preset "$preset" -j 2
done

status=0
for preset in windows native asan tsan; do
  run ctest --preset "$preset" || status=1
done

# --- Release: Release builds with g++ and with clang, their tests, then the packages
# (scripts/package.sh reuses the release build) and their checks. ---------------------------
for preset in release clang-release; do
  run cmake --preset "$preset"
  run cmake --build --preset "$preset" -j 2
done
for preset in release clang-release; do
  run ctest --preset "$preset" || status=1
done
run scripts/package.sh || status=1
run scripts/check-packages.sh || status=1
# --- end of the release block ----------------------------------------------------------------

exit $status
