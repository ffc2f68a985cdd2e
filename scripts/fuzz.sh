#!/usr/bin/env bash
# Fuzzes each target for a bounded time: scripts/fuzz.sh [seconds per target, default 60]
# Builds the targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/,
# runs each from its seeds, its regression inputs and the corpus of earlier runs, and copies every input
# that made it fail into tests/fuzz/regressions/<target>/. Exits non-zero when one failed.
# KPW_FUZZ_REPLAY=<gcc build dir>: afterwards also runs the corpora through that build's regression
# drivers, which reach the code that only gcc compiles (the wide vector path of the analysis).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
dir="$here/build-fuzz"
targets=(phantom frames soap)

CC=clang CXX=clang++ cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKPW_FUZZ=ON -DKPW_SANITIZE=ON -DKPW_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
if ! cmake --build "$dir" --target help | grep -q '^fuzz_phantom:'; then
  echo "tests/fuzz is not part of the build: add 'fuzz' to the suites of tests/CMakeLists.txt" >&2
  exit 2
fi
cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for target in "${targets[@]}"; do
  corpus="$dir/corpus/$target"
  artifacts="$dir/artifacts/$target"
  regressions="$here/tests/fuzz/regressions/$target"
  mkdir -p "$corpus" "$artifacts" "$regressions"
  rm -f "$artifacts"/*
  echo "== $target: $seconds s"
  status=0
  # New inputs go to the first folder, the corpus; seeds and regressions are only read.
  "$dir/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$here/tests/fuzz/seeds/$target" "$regressions" \
    2>"$dir/fuzz_$target.log" || status=$?
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
    "$dir/fuzz_$target.log" | awk '!seen[$1]++' || true
  found=0
  for input in "$artifacts"/*; do
    [ -e "$input" ] || continue
    cp "$input" "$regressions/"
    echo "   kept $(basename "$input") in tests/fuzz/regressions/$target/"
    found=1
  done
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed+=("$target")
    grep -m 20 -E 'ERROR|SUMMARY|runtime error|check failed|#[0-9]+ 0x' "$dir/fuzz_$target.log" >&2 || true
    echo "   log: $dir/fuzz_$target.log" >&2
  fi
done

if [ -n "${KPW_FUZZ_REPLAY:-}" ]; then
  for target in "${targets[@]}"; do
    echo "== replay of the $target corpus in $KPW_FUZZ_REPLAY"
    if ! "$KPW_FUZZ_REPLAY/tests/fuzz/fuzz_$target" "$dir/corpus/$target" \
      2>"$dir/replay_$target.log"; then
      failed+=("$target (replay: last input named in $dir/replay_$target.log)")
    fi
    tail -n 1 "$dir/replay_$target.log"
  done
fi

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found failures in: ${failed[*]}" >&2
  exit 1
fi
echo "no failures"
