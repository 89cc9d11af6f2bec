#!/usr/bin/env bash
# The whole test suite on a fresh machine: installs what is missing, builds natively and for
# Windows, runs every test natively and under Wine, then the native suite again under
# AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer; then each fuzz target
# over its seeds and for 30 s; then Release builds with g++ and with clang and their tests, the
# packages (scripts/package.sh) and their checks (scripts/check-packages.sh).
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

# Fuzzing: each target over its seeds, then for 30 seconds on a scratch copy of them, so that
# nothing is written into tests/fuzz/corpus. A finding fails CI; its input is kept in
# build/fuzz/findings/.
run cmake --preset fuzz
run cmake --build --preset fuzz -j 2
run ctest --preset fuzz || status=1
scratch=$(mktemp -d)
mkdir -p build/fuzz/findings
passed=0 failed=0
for corpus in tests/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  mkdir "$scratch/$name" && cp "$corpus"* "$scratch/$name/"
  log=build/fuzz/findings/"$name".log
  echo "=== fuzz_$name, 30 s ==="
  if build/fuzz/tests/fuzz/fuzz_"$name" -max_total_time=30 -timeout=60 -print_final_stats=1 \
    -artifact_prefix=build/fuzz/findings/"$name"- "$scratch/$name" >"$log" 2>&1; then
    passed=$((passed + 1))
    grep -E "DONE|^stat::(number_of_executed_units|average_exec_per_sec)" "$log" || true
  else
    failed=$((failed + 1))
    status=1
    tail -n 60 "$log"
  fi
done
rm -rf "$scratch"
echo "fuzz: $passed passed, $failed failed"

# --- Release: Release builds with g++ and with clang, their tests, then the packages
# (scripts/package.sh reuses the release build) and their checks. ---------------------------
for preset in release clang-release; do
  run cmake --preset "$preset"
  run cmake --build --preset "$preset" -j 2
done
for preset in release clang-release; do
  run ctest --preset "$preset" || status=1
done
# The Windows files signed with a throw-away certificate made here, and checked against it.
signing=$(mktemp -d)
eval "$(scripts/make-test-signing-cert.sh "$signing")"
# quorv-chat's updates signed with a throw-away minisign key made here (no password).
minisign -G -W -p "$signing/update.pub" -s "$signing/update.key" >/dev/null
export QUORV_UPDATE_SECRET_KEY_FILE=$signing/update.key
run scripts/package.sh || status=1
run scripts/check-packages.sh || status=1
rm -rf "$signing"
unset QUORV_SIGN_PKCS12 QUORV_SIGN_PASSWORD_FILE QUORV_SIGN_CHECK_CA QUORV_UPDATE_SECRET_KEY_FILE
# --- end of the release block ----------------------------------------------------------------

exit $status
