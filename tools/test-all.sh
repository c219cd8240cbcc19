#!/usr/bin/env bash
# Installs what is missing, builds both platforms and runs every test: the native tree, the
# Windows tree under Wine, the unit and module tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer, and a bounded
# fuzzing run of the state readers. Usage: tools/test-all.sh [fuzz seconds per target]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fuzz_seconds=${1:-60}

tools/install-deps.sh
tools/build.sh

passed=0
failed=()
run() {
  local name=$1
  shift
  echo "== $name"
  if "$@"; then passed=$((passed + 1)); else failed+=("$name"); fi
}

run "native tests" ctest --test-dir build/linux --output-on-failure -j2
# The editor tests create windows: every Wine test runs under one virtual display, so no
# wineserver is ever started without one.
run "Windows tests under Wine" xvfb-run -a ctest --test-dir build/windows --output-on-failure -j2

# Sanitizer trees: clang, no tools or benchmarks; tests that load the modules into real hosts
# leave themselves out there, since those hosts are not instrumented.
sanitized_tree() {
  cmake -S . -B "build/$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTORVIX_SANITIZE="$2" -DTORVIX_TOOLS=OFF -DTORVIX_BENCH=OFF >/dev/null
}

sanitized_tree asan address,undefined
cmake --build build/asan
run "tests under ASan and UBSan" ctest --test-dir build/asan --output-on-failure -j2

sanitized_tree tsan thread
tsan_tests=(lv2/lv2_concurrency_test vst3/vst3_concurrency_test clap/clap_outbox_test)
cmake --build build/tsan --target "${tsan_tests[@]##*/}"
for test in "${tsan_tests[@]}"; do
  run "${test##*/} under TSan" "build/tsan/tests/$test"
done

run "fuzzing the state readers" tools/fuzz.sh "$fuzz_seconds"

echo "suites: $passed passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
