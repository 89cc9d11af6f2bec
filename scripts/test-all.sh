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
#                    over their seeds among them); then each fuzz target for 30 s, several at once.
#                    It is also the tree where clang compiles everything, with its lock analysis.
#   tsan             g++ Debug with ThreadSanitizer: every test but the source checks.
#   arm64, armhf     g++ Release cross builds for Debian's ARM architectures (Raspberry Pi OS):
#                    their unit suites under qemu, and the release tree's end-to-end server
#                    and chat suites driving their programs under qemu (arm64.*, armhf.*);
#                    then packed.
# What waits runs beside what computes, as many jobs and tests at a time as the machine's
# processors and memory allow (see "Sized from the machine" below); the sanitizer builds and the
# fuzzers at a lower priority, the tsan build lower still. Each ctest run leaves per-test times in
# build/ci/<name>.xml (JUnit); the end prints each phase's time and the ten slowest tests.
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
# The release tree's end-to-end suites against the ARM trees' programs under qemu, by name.
arm_tests='^(arm64|armhf)\.'
# The rest, natively: without the Wine prefixes' fixtures too, which the Wine tests make as they
# run beside these.
native_tests_except="$wine_tests|$arm_tests|^(wine|installer)_prefix\$"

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

# --- Sized from the machine ----------------------------------------------------------------------
# A compile job takes up to about 0.9 GiB (a Beast file under ASan): no more jobs than the memory
# available holds, and no more than the processors. Two processors (or memory for two jobs) get
# the plan that CI was tuned for there: the two shipping trees built one after the other with two
# jobs, then the sanitizer trees with three niced jobs each beside the tests and the ARM trees
# (two niced jobs, one tree after the other), two tests at a time, three fuzzers at a time. A
# wider machine builds the two shipping trees at a time with half the jobs each, then the two
# sanitizer trees and the two ARM trees, four at a time with a quarter of the jobs each, beside
# the tests; it runs half as many tests at a time as it has jobs, each tree's as soon as it is
# built, and fuzzes beside the asan tests with as many fuzzers at a time as tests.
processors=$(nproc)
memory_jobs=$(($(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo) / (1024 * 1024)))
jobs=$((processors < memory_jobs ? processors : memory_jobs))
((jobs >= 2)) || jobs=2
fuzz_targets=$(find tests/fuzz/corpus -mindepth 1 -maxdepth 1 -type d | wc -l)
if ((jobs < 4)); then
  wide=0 ship_jobs=2 sanitizer_jobs=3 arm_jobs=2 test_jobs=2 fuzzers_at_once=3
else
  # The ARM trees gate the packages, which come last: as many jobs as each sanitizer tree.
  wide=1 ship_jobs=$(((jobs + 1) / 2)) sanitizer_jobs=$(((jobs + 3) / 4)) arm_jobs=$(((jobs + 3) / 4))
  ((sanitizer_jobs >= 2)) || sanitizer_jobs=2 arm_jobs=2
  # Most tests wait (on the network, on Wine, on a browser) rather than compute.
  test_jobs=$((jobs / 2 > 2 ? jobs / 2 : 2))
  fuzzers_at_once=$((test_jobs < fuzz_targets ? test_jobs : fuzz_targets))
  ((fuzzers_at_once >= 3)) || fuzzers_at_once=3
fi
echo "=== $processors processors, memory for $memory_jobs compile jobs: builds -j $ship_jobs" \
  "(sanitizer trees -j $sanitizer_jobs, niced; ARM trees -j $arm_jobs, niced), tests -j $test_jobs," \
  "$fuzzers_at_once fuzzers at a time ==="

# --- Configure, and build the trees that the Wine tests need ------------------------------------
for tree in windows-release release; do
  phase "configure $tree" cmake --preset "$tree" "${shipping_args[@]}"
done
for tree in asan tsan; do
  phase "configure $tree" cmake --preset "$tree" "${update_args[@]}"
done
# The ARM trees ship too: the same key as the release tree's.
for tree in arm64 armhf; do
  phase "configure $tree" cmake --preset "$tree" "${shipping_args[@]}"
done

# Both sanitizer builds run at a lower priority (nice) so that no test is starved of the
# processor: the tsan build, lowest, takes up whatever the tests and the asan build leave, such as
# the time that the tests spend waiting and the asan build's last, lone files.
build_asan() { run_timed "build asan (nice 10)" nice -n 10 cmake --build --preset asan -j "$sanitizer_jobs"; }
build_tsan() { run_timed "build tsan (nice 15)" nice -n 15 cmake --build --preset tsan -j "$sanitizer_jobs"; }
build_ship() { run_timed "build $1" cmake --build --preset "$1" -j "$ship_jobs"; }
# The ARM trees at the asan build's priority: side by side on a wide machine, one after the
# other on two processors; then their unit suites under qemu, and the release tree's end-to-end
# suites with their programs.
build_arm_tree() { run_timed "build $1 (nice 10)" nice -n 10 cmake --build --preset "$1" -j "$arm_jobs"; }
build_arm() {
  local failed=0
  if ((wide)); then
    build_arm_tree arm64 &
    local arm64=$!
    build_arm_tree armhf || failed=1
    wait "$arm64" || failed=1
  else
    build_arm_tree arm64 || failed=1
    build_arm_tree armhf || failed=1
  fi
  return $failed
}
test_arm() {
  local failed=0 tree
  for tree in arm64 armhf; do
    echo "=== test $tree (qemu) ==="
    run_timed "test $tree (unit, qemu)" tests "$tree" -j "$test_jobs" || failed=1
    junit_suffix=-$tree run_timed "test release ($tree e2e, qemu)" \
      tests release -j "$test_jobs" -R "^$tree\." || failed=1
  done
  return $failed
}

# --- From here on, what waits (the Wine, end-to-end and browser tests, the packages' checks) runs
# beside what computes (the sanitizer trees' builds, fuzzing). Each chain below runs in the
# background, its output in build/ci/<chain>.log, printed when it ends. ------------------------

# The asan tree: its tests, and fuzzing each target of it (its seeds were replayed with that
# tree's tests) for 30 seconds on a scratch copy of its seeds (nothing is written into
# tests/fuzz/corpus). A finding fails CI; its input is kept in build/asan/fuzz-findings/.
findings=build/asan/fuzz-findings
scratch=$(mktemp -d)
trap 'rm -rf "$signing" "$scratch"' EXIT
mkdir -p "$findings"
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
    if ((running == fuzzers_at_once)); then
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
fuzz() { run_timed "fuzz, 30 s each, $fuzzers_at_once at a time (nice)" fuzz_all; }

# The Windows unit suites and then the release tree's Wine tests: one Wine prefix, so one after
# the other. The packages come once nothing runs the programs of windows-release any more
# (scripts/package.sh strips and signs them where they lie and remakes its setup.exe).
wine_tests() {
  local failed=0
  echo "=== test windows-release (Wine) ==="
  run_timed "test windows-release (Wine)" tests windows-release -j "$test_jobs" || failed=1
  echo "=== test release (Wine) ==="
  junit_suffix=-wine run_timed "test release (Wine)" tests release -j "$test_jobs" -R "$wine_tests" ||
    failed=1
  return $failed
}
packages() {
  echo "=== package ==="
  run_timed "package" scripts/package.sh || return 1
  echo "=== check packages ==="
  run_timed "check packages" scripts/check-packages.sh
}
arm_chain() { build_arm && test_arm; }
arm_then_packages() {
  local failed=0
  test_arm || failed=1
  packages || failed=1
  return $failed
}
release_native() { run_timed "test release (native)" tests release -j "$test_jobs" -E "$native_tests_except"; }
test_asan() { run_timed "test asan" tests asan -j "$test_jobs" -LE source; }
test_tsan() { run_timed "test tsan" tests tsan -j "$test_jobs" -LE source; }

chains=()
chain() {
  background "$1" "$@"
  chains+=("$!:$1")
}
if ((wide)); then
  # Each tree's tests as soon as it is built, fuzzing beside the asan tests.
  asan_chain() {
    build_asan || return 1
    fuzz &
    local fuzzing=$! failed=0
    test_asan || failed=1
    wait "$fuzzing" || failed=1
    return $failed
  }
  tsan_chain() { build_tsan && test_tsan; }
  # The shipping trees side by side; then the sanitizer trees side by side beside the tests:
  # never more compile jobs at once than the memory holds.
  build_ship windows-release &
  ship_a=$!
  build_ship release &
  ship_b=$!
  wait "$ship_a" || status=1
  wait "$ship_b" || status=1
  # The packages once the Wine tests are done with windows-release's programs and the ARM trees
  # are built and tested.
  chain wine_tests
  chain arm_chain
  chain release_native
  chain asan_chain
  chain tsan_chain
  for entry in "${chains[@]:0:2}"; do end_background "${entry%%:*}" "${entry#*:}"; done
  chain packages
  for entry in "${chains[@]:2}"; do end_background "${entry%%:*}" "${entry#*:}"; done
else
  # The shipping trees one after the other; then the Wine tests and the release tree's native
  # tests beside the two sanitizer builds and the ARM trees' builds; the ARM tests, the packages
  # and the asan tests beside the rest of the tsan build; the tsan tests beside the fuzzing.
  build_ship windows-release || status=1
  build_ship release || status=1
  chain wine_tests
  chain release_native
  chain build_tsan
  chain build_arm
  build_asan || status=1
  for entry in "${chains[@]}"; do end_background "${entry%%:*}" "${entry#*:}"; done
  chains=()
  chain arm_then_packages
  test_asan || status=1
  chain fuzz
  test_tsan || status=1
  for entry in "${chains[@]}"; do end_background "${entry%%:*}" "${entry#*:}"; done
fi
rm -rf "$signing" "$scratch"
unset QUORV_SIGN_PKCS12 QUORV_SIGN_PASSWORD_FILE QUORV_SIGN_CHECK_CA QUORV_UPDATE_SECRET_KEY_FILE

scripts/ci-report.py "$phases" "$ci"/*.xml || true
exit $status
