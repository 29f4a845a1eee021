#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (sanitizers on) into build-fuzz/ and runs each for N
# seconds (default 60): the parameter-file loader, and the search of any bytes in UTF-8 mode.
# Exit status 0: no crash found.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=${QM_FUZZ_BUILD_DIR:-build-fuzz}
QM_WITH_FUZZ=1 bash scripts/setup.sh
# Line tables only (-g1): a crash's stack trace still names each frame's file and line.
CXX=${CXX:-clang++} cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DQM_FUZZ=ON -DQM_BUILD_SHELL=OFF -DQM_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target par_loader_fuzz utf_search_fuzz
corpus="$dir/par-corpus"
mkdir -p "$corpus"
# Seeds: the file the program writes for its defaults, and the empty file.
printf '\x02\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00' \
  >"$corpus/defaults.par"
: >"$corpus/empty.par"
utfCorpus="$dir/utf-corpus"
mkdir -p "$utfCorpus"
printf 'caf\xc3\xa9 \xff\xfe \xcf\x83\xce\xa3 \xed\xa0\x80 \xf0\x9f\x98\x80\n\xc3' >"$utfCorpus/mixed.txt"
par() { "$dir/tests/fuzz/par_loader_fuzz" -max_total_time="$seconds" -max_len=4096 -malloc_limit_mb=16 -print_final_stats=1 "$corpus"; }
utf() { "$dir/tests/fuzz/utf_search_fuzz" -max_total_time="$seconds" -max_len=4096 -malloc_limit_mb=256 -print_final_stats=1 "$utfCorpus"; }
if (($(nproc) < 2)); then
  par
  utf
  exit 0
fi
# Each fuzzer keeps one core for its whole time; side by side they take the time of one.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
par >"$logs/par.log" 2>&1 &
parPid=$!
utf >"$logs/utf.log" 2>&1 &
utfPid=$!
status=0
wait "$parPid" || status=1
wait "$utfPid" || status=1
cat "$logs/par.log" "$logs/utf.log"
exit "$status"
