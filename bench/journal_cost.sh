#!/usr/bin/env bash
# The undo journal's cost on a replace-all run: qmend --yes with the journal on the copy's own
# file system (old contents kept as hard links) and on a tmpfs (kept as copies), beside
# --no-undo, over a tree of many small files and over one large file. Each run gets a fresh copy
# (not timed) and the flush is on, as users run it (QM_BENCH_NO_FSYNC=1: off, which leaves the
# journal's own work, the links, copies and hashes, without the disk's noise). Best of N runs.
#
# Usage: journal_cost.sh QMEND [TREE] [N]   (TREE defaults to /usr/include; N to 5)
set -euo pipefail
qmend=$(realpath "${1:?usage: journal_cost.sh QMEND [TREE] [N]}")
tree=${2:-/usr/include}
tries=${3:-5}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qm-journal-cost.XXXXXX")
shm=$(mktemp -d /dev/shm/qm-journal-cost.XXXXXX)
trap 'rm -rf "$scratch" "$shm"' EXIT

mkdir -p "$scratch/big"
# About 200 MB, a match on every line.
awk 'BEGIN { for (i = 0; i < 4000000; i++) printf "line %07d: size_t n = foo_t(x); uint32_t k;\n", i }' >"$scratch/big/big.txt"
cp -r "$tree" "$scratch/tree"

# best_ms SOURCE STATE ARGS...: the best time of tries runs of qmend ARGS on fresh copies of
# SOURCE, the journal in STATE.
best_ms() {
  local source=$1 state=$2 best=0 k start end
  shift 2
  for ((k = 0; k < tries; k++)); do
    rm -rf "$scratch/copy" "$state/quillmend"
    cp -r "$source" "$scratch/copy"
    sync
    start=$(date +%s%N)
    (cd "$scratch/copy" && XDG_STATE_HOME=$state "$qmend" "$@" >/dev/null 2>&1) || true
    end=$(date +%s%N)
    local ms=$(((end - start) / 1000000))
    ((best == 0 || ms < best)) && best=$ms
  done
  echo "$best"
}

flush=()
[[ ${QM_BENCH_NO_FSYNC:-} == 1 ]] && flush=(--no-fsync)

row() {
  local what=$1 source=$2
  local none link copy
  none=$(best_ms "$source" "$scratch/state" --yes "${flush[@]}" --no-undo -r '$1_type' '\b(\w+)_t\b' .)
  link=$(best_ms "$source" "$scratch/state" --yes "${flush[@]}" -r '$1_type' '\b(\w+)_t\b' .)
  copy=$(best_ms "$source" "$shm" --yes "${flush[@]}" -r '$1_type' '\b(\w+)_t\b' .)
  awk -v w="$what" -v n="$none" -v l="$link" -v c="$copy" 'BEGIN {
    printf "%-28s --no-undo %6d ms   hard links %6d ms (%+.1f %%)   copies %6d ms (%+.1f %%)\n",
           w, n, l, (l - n) / n * 100, c, (c - n) / n * 100 }'
}

mkdir -p "$scratch/state"
row "tree ($(find "$tree" -type f | wc -l) files)" "$scratch/tree"
row "one file ($(($(stat -c %s "$scratch/big/big.txt") / 1000000)) MB)" "$scratch/big"
