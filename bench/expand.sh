#!/usr/bin/env bash
# Expanding a large tree: qmend --list against find on the same tree (best of 5 runs each).
# Usage: bench/expand.sh [ENTRIES]   (default 100000; needs a built qmend in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
entries=${1:-100000}
qmend=${QMEND:-build/cli/qmend}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 50 folders of 40 folders of files: the shape of a source tree, wide and a few levels deep.
perl -e '
  my ($root, $n) = @ARGV; my $per = int($n / 2000) || 1; my $made = 0;
  for my $a (0..49) { for my $b (0..39) {
    my $d = "$root/d$a/e$b"; system("mkdir", "-p", $d) == 0 or die;
    for my $c (1..$per) { open(my $f, ">", "$d/f$c.txt") or die; close $f; $made++; } } }
' "$work/t" "$entries"
best() {
  local best=999999 t
  for _ in 1 2 3 4 5; do
    local s=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t=$((($(date +%s%N) - s) / 1000000))
    ((t < best)) && best=$t
  done
  echo "$best"
}
count=$(find "$work/t" | wc -l)
f=$(best find "$work/t")
q=$(best "$qmend" --list "$work/t")
echo "entries: $count  find: ${f} ms  qmend --list: ${q} ms  ratio: $(awk "BEGIN{printf \"%.2f\", $q/($f>0?$f:1)}")"
