#!/usr/bin/env bash
# Builds the libFuzzer targets of the state readers and the preset file reader with clang
# (build/fuzz) and runs each for a bounded time, seeded with real state blobs and their parts
# and with the factory presets' files. Fails on any crash, leak or
# broken property. Usage: tools/fuzz.sh [seconds per target, default 60]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build="$root/build/fuzz"
targets=(tar_read map_file_read state_read preset_file_read)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTORVIX_FUZZ=ON -DTORVIX_BENCH=OFF -DTORVIX_TOOLS=OFF >/dev/null
cmake --build "$build" -j2 --target torvix_state_samples torvix_vst3_presets \
  "${targets[@]/%/_fuzz}"

# Seeds: blobs written by the product code, and the archives and MapFiles inside them.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/state" "$seeds/tar" "$seeds/map_file" "$seeds/preset_file" "$build/artifacts"
"$build/tests/plugin/torvix_state_samples" "$seeds"
cp "$build"/presets/vst3/*.vstpreset "$seeds/preset_file/"

status=0
for target in "${targets[@]}"; do
  kind=${target%_read}
  corpus="$build/corpus/$kind"
  log="$build/$target.log"
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  if "$build/tests/plugin/fuzz/${target}_fuzz" "$corpus" "$seeds/$kind" \
      -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "   ok: $runs executions, no crash"
  else
    status=1
    echo "   FAILED, see $log and $build/artifacts/"
    grep -m5 -E "ERROR|check failed|SUMMARY" "$log" || true
  fi
done
exit $status
