#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh -DQM_BUILD_TESTS=ON
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${QM_BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
