#!/usr/bin/env bash
# Builds the Windows edition (32-bit) and its installer:
#   scripts/build-windows.sh [--no-installer] [build-dir] [cmake args...]
# Sets up the toolchain first (scripts/setup-windows.sh); the installer lands in
# <build-dir>/TessaronOnlineCalibration-<version>-Setup.exe. Default build folder: build-win32. KPW_JOBS:
# parallel build jobs (default: the number of processors).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
installer=1
if [ "${1:-}" = --no-installer ]; then
  installer=0
  shift
fi
dir=${1:-"$here/build-win32"}
shift || true
bash "$here/scripts/setup-windows.sh"
# Warnings are errors with KPW_WERROR=ON (as .ci/run sets it) or on a CI machine.
werror=${KPW_WERROR:-OFF}
if [ "${CI:-}" = "true" ]; then werror=ON; fi
# Benchmarks need Google Benchmark, which the Windows toolchain does not have.
cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKPW_WERROR=$werror -DKPW_BUILD_BENCH=OFF \
  -DCMAKE_TOOLCHAIN_FILE="${KPW_QT_MINGW_PREFIX:-/opt/qt6-mingw-i686}/lib/cmake/Qt6/qt.toolchain.cmake" "$@" >/dev/null
cmake --build "$dir" --parallel "${KPW_JOBS:-$(nproc)}"
if [ "$installer" = 1 ]; then
  cmake --build "$dir" --target installer
  ls "$dir"/TessaronOnlineCalibration-*-Setup.exe
fi
