#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (sanitizers on) into build-fuzz/ and runs the
# parameter-file loader's target for N seconds (default 60). Exit status 0: no crash found.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=${QM_FUZZ_BUILD_DIR:-build-fuzz}
QM_WITH_FUZZ=1 bash scripts/setup.sh
CXX=${CXX:-clang++} cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQM_FUZZ=ON -DQM_BUILD_SHELL=OFF -DQM_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target par_loader_fuzz
corpus="$dir/par-corpus"
mkdir -p "$corpus"
# Seeds: the file the program writes for its defaults, and the empty file.
printf '\x02\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00' \
  >"$corpus/defaults.par"
: >"$corpus/empty.par"
"$dir/tests/fuzz/par_loader_fuzz" -max_total_time="$seconds" -max_len=4096 -malloc_limit_mb=16 -print_final_stats=1 "$corpus"
