#!/usr/bin/env bash
# The whole test suite on a fresh machine, as CI runs it (.ci/run): installs what is missing,
# builds four trees, runs every test, fuzzes, makes the packages and checks them. Run it as root:
# the end-to-end tests make network namespaces of their own.
#
# The trees, and what each runs (ctest labels: unit, fixed_wait, source, installer):
#   windows-release  MinGW Release, the Windows product that ships: its unit suites under Wine;
#                    its programs and setup.exe are what the release tree's wine.* tests drive,
#                    and what the zip and setup.exe pack.
#   release          g++ Release, the Linux build that ships: every test (unit, end-to-end,
#                    fixed_wait, the source checks, the Wine and installer tests); then packed.
#   asan             clang Debug with AddressSanitizer + UBSan, with the libFuzzer targets: every
#                    test but the source checks, which read only the sources (the fuzz targets
#                    over their seeds among them); then each fuzz target for 30 s, three at a time.
#                    It is also the tree where clang compiles everything, with its lock analysis.
#   tsan             g++ Debug with ThreadSanitizer: every test but the source checks.
# What waits runs beside what computes: the Wine tests and the release tree's native tests beside
# the two sanitizer builds, the packages and the asan tests beside the rest of the tsan build, the
# tsan tests beside the fuzzing; the builds and the fuzzers at a lower priority, the tsan build
# lower still. Each ctest run leaves per-test times in build/ci/<name>.xml (JUnit); the end
# prints each phase's time and the ten slowest tests.
set -euo pipefail
cd "$(dirname "$0")/.."

ci=$PWD/build/ci
rm -rf "$ci"
mkdir -p "$ci"
phases=$ci/phases.tsv
status=0

# phase NAME COMMAND...: runs the command, records its time, the processor time it took (which
# the machine's other load changes far less) and its outcome; a failure fails CI at the end,
# not at once, so that one run shows every failure.
phase() {
  local name=$1
  shift
  echo "=== $name: $* ==="
  run_timed "$name" "$@" || status=1
}
# background LOG COMMAND...: the command in the background, its output in build/ci/LOG.log until
# end_background PID LOG prints it; the command records its phases itself (run_timed).
background() {
  local log=$1
  shift
  ("$@") >"$ci/$log.log" 2>&1 &
}
end_background() {
  echo "=== waiting for $2 ==="
  wait "$1" || status=1
  cat "$ci/$2.log"
}
# In a subshell, whose `times` then counts the command's processes alone.
run_timed() {
  local name=$1 start=$SECONDS times=$ci/times.$BASHPID result cpu
  shift
  if (
    "$@"
    code=$?
    times >"$times"  # its second line: the processes it waited for
    exit $code
  ); then result=ok; else result=FAILED; fi
  cpu=$(awk 'NR == 2 { for (i = 1; i <= NF; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } }
             END { printf "%d", s }' "$times" 2>/dev/null)
  rm -f "$times"
  printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$start" "$SECONDS" "$result" "$cpu" >>"$phases"
  [[ $result == ok ]]
}

# tests TREE [CTEST ARGS...]: ctest of a tree with its JUnit report.
tests() {
  local tree=$1
  shift
  ctest --preset "$tree" --output-junit "$ci/$tree$junit_suffix.xml" "$@"
}
junit_suffix=

# The Wine tests of the release tree, by name: wine.* (the end-to-end suites, the soak, the
# installer), web.wine.* and update.wine.*, and the updater's Wine* scenarios.
wine_tests='^(wine\.|[a-z]+\.wine\.|Wine)'
# The rest, natively: without the Wine prefixes' fixtures too, which the Wine tests make as they
# run beside these.
native_tests_except="$wine_tests|^(wine|installer)_prefix\$"

# It also runs `npm ci` for the browser tests (tests/web).
phase install-deps scripts/install-deps.sh
((status == 0)) || exit 1

# --- Throw-away keys, made before any tree is configured ------------------------------------
# The Windows files signed with a throw-away certificate made here, and checked against it.
signing=$(mktemp -d)
trap 'rm -rf "$signing"' EXIT
eval "$(scripts/make-test-signing-cert.sh "$signing")"
# quorv-chat's updates: one throw-away minisign key pair (no password) for every tree that tests
# updates (cmake/UpdateKey.cmake), the trees that ship included, so that these test updates with
# the very key that scripts/package.sh then signs the packaged clients with. The secret key
# file is never printed.
update_keys=$ci/update-key
mkdir -p "$update_keys"
minisign -G -W -p "$update_keys/test.pub" -s "$update_keys/test.key" >/dev/null
export QUORV_UPDATE_SECRET_KEY_FILE=$update_keys/test.key
update_args=(-DQUORV_UPDATE_TEST_KEY_DIR="$update_keys")
shipping_args=(-DQUORV_UPDATE_TEST_KEY=ON "${update_args[@]}")

# --- Configure, and build the trees that the Wine tests need ------------------------------------
for tree in windows-release release; do
  phase "configure $tree" cmake --preset "$tree" "${shipping_args[@]}"
done
for tree in asan tsan; do
  phase "configure $tree" cmake --preset "$tree" "${update_args[@]}"
done
phase "build windows-release" cmake --build --preset windows-release -j 2
phase "build release" cmake --build --preset release -j 2

# --- From here on, what waits (the Wine, end-to-end and browser tests, the packages' checks) runs
# beside what computes (the sanitizer trees' builds, fuzzing), which runs at a lower priority
# (nice) so that no test is starved of the processor. Both sanitizer trees build from here, three
# jobs each: the tsan build, at the lowest priority, takes up whatever the tests and the asan build
# leave, such as the time that the tests spend waiting and the asan build's last, lone files. ------

# The Windows unit suites and then the release tree's Wine tests: one Wine prefix, so one after
# the other. Beside them, the release tree's native tests, and the sanitizer builds.
wine_tests_in_turn() {
  local failed=0
  echo "=== test windows-release (Wine) ==="
  run_timed "test windows-release (Wine) (background)" tests windows-release || failed=1
  echo "=== test release (Wine) ==="
  junit_suffix=-wine run_timed "test release (Wine) (background)" tests release -R "$wine_tests" ||
    failed=1
  return $failed
}
background wine wine_tests_in_turn
wine=$!
background release-native run_timed "test release (native) (background)" tests release -E "$native_tests_except"
release_native=$!
background build-tsan run_timed "build tsan (nice 15, background)" \
  nice -n 15 cmake --build --preset tsan -j 3
build_tsan=$!
phase "build asan (nice)" nice -n 10 cmake --build --preset asan -j 3
end_background "$release_native" release-native

# The packages, once nothing runs the programs of windows-release any more: scripts/package.sh
# strips and signs them where they lie and remakes its setup.exe. Beside them, the asan tests
# and what is left of the tsan build.
end_background "$wine" wine
packages_in_turn() {
  echo "=== package ==="
  run_timed "package (background)" scripts/package.sh || return 1
  echo "=== check packages ==="
  run_timed "check packages (background)" scripts/check-packages.sh
}
background packages packages_in_turn
packages=$!
phase "test asan" tests asan -LE source
end_background "$build_tsan" build-tsan

# Fuzzing beside the tsan tests: each target of the asan tree (its seeds were replayed with that
# tree's tests) for 30 seconds on a scratch copy of its seeds (nothing is written into
# tests/fuzz/corpus), three targets at a time: beside the tests they get the processor time that
# two would, and the last round ends sooner. A finding fails CI; its input is kept in
# build/asan/fuzz-findings/.
findings=build/asan/fuzz-findings
fuzz_for_30s() {
  local name=$1 log=$findings/$1.log
  mkdir "$scratch/$name" && cp "tests/fuzz/corpus/$name/"* "$scratch/$name/"
  if nice -n 10 build/asan/tests/fuzz/fuzz_"$name" -max_total_time=30 -timeout=60 \
    -print_final_stats=1 -artifact_prefix="$findings/$name"- "$scratch/$name" >"$log" 2>&1; then
    echo "=== fuzz_$name, 30 s: passed ==="
    grep -E "DONE|^stat::(number_of_executed_units|average_exec_per_sec)" "$log" || true
  else
    echo "=== fuzz_$name, 30 s: FAILED ==="
    tail -n 60 "$log"
    return 1
  fi
}
# In a subshell of its own, so that `wait -n` waits only for its fuzzers.
fuzz_all() (
  failed=0 running=0
  for corpus in tests/fuzz/corpus/*/; do
    if ((running == 3)); then
      wait -n || failed=$((failed + 1))
      running=$((running - 1))
    fi
    fuzz_for_30s "$(basename "$corpus")" &
    running=$((running + 1))
  done
  while ((running > 0)); do
    wait -n || failed=$((failed + 1))
    running=$((running - 1))
  done
  echo "fuzz: $failed target(s) failed"
  ((failed == 0))
)
scratch=$(mktemp -d)
mkdir -p "$findings"
background fuzz run_timed "fuzz, 30 s each, three at a time (nice, background)" fuzz_all
fuzz=$!
phase "test tsan" tests tsan -LE source
end_background "$fuzz" fuzz
rm -rf "$scratch"
end_background "$packages" packages
rm -rf "$signing"
unset QUORV_SIGN_PKCS12 QUORV_SIGN_PASSWORD_FILE QUORV_SIGN_CHECK_CA QUORV_UPDATE_SECRET_KEY_FILE

scripts/ci-report.py "$phases" "$ci"/*.xml || true
exit $status
