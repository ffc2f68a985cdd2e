#!/usr/bin/env bash
# Times this tree's smoothing and threshold beside another revision's, in one process on one core, with the
# 24-add floor between them, and prints the ratios of the medians and of the tenth percentiles over all rounds
# (this / beside below 1: this tree is faster):
#   bash scripts/smoothing-beside.sh REVISION [CORE [BUILD-DIR [BENCHMARK-ARGUMENT...]]]
# REVISION is anything git names (a commit, a branch, HEAD~2); CORE defaults to 3, BUILD-DIR to build-beside;
# further arguments go to bench_analysis (e.g. --benchmark_filter=BM_SmoothingBeside/0 for the best path
# only). Only the other revision's calibration/ folder is used, so it may be older or newer than this tree.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rev=${1:?usage: $0 REVISION [CORE] [BUILD-DIR]}
core=${2:-3}
build=${3:-"$here/build-beside"}
shift $(($# < 3 ? $# : 3))
commit=$(git -C "$here" rev-parse --short "$rev^{commit}")
tree="$build/beside-$commit"
rm -rf "$tree"
mkdir -p "$tree"
git -C "$here" archive "$commit" calibration | tar -x -C "$tree"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKPW_SMOOTHING_BESIDE="$tree" >/dev/null
cmake --build "$build" --target bench_analysis
echo "This tree ($(git -C "$here" describe --always --dirty)) beside $commit, on core $core:"
taskset -c "$core" "$build/bench/bench_analysis" --benchmark_filter=BM_SmoothingBeside "$@"
