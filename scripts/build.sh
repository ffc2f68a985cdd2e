#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh <build-dir> [extra cmake arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$here/build"}
shift || true
# Warnings are errors with KPW_WERROR=ON (as .ci/run sets it) or on a CI machine.
werror=${KPW_WERROR:-OFF}
if [ "${CI:-}" = "true" ]; then werror=ON; fi
cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKPW_WERROR=$werror "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
