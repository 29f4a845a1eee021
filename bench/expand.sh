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

# With the ignore rules: the same tree as a git repository whose .gitignore leaves out a
# node_modules folder of ENTRIES more files and every *.log; qmend --list (its default rules)
# against rg --files (the same rules), and the same tree without node_modules at all, to show
# what the left-out folder costs.
if command -v rg >/dev/null && command -v git >/dev/null; then
  git -C "$work/t" init -q
  printf 'node_modules/\n*.log\n' >"$work/t/.gitignore"
  perl -e '
    my ($root, $n) = @ARGV; my $per = int($n / 1000) || 1;
    for my $a (0..999) { my $d = "$root/node_modules/p$a"; system("mkdir", "-p", $d) == 0 or die;
      for my $c (1..$per) { open(my $f, ">", "$d/m$c.js") or die; close $f; } }
  ' "$work/t" "$entries"
  for a in 0 1 2 3 4 5 6 7 8 9; do : >"$work/t/d$a/x.log"; done
  # rg skips hidden entries unless told; qmend keeps them (the .gitignore itself).
  r=$(best rg --files --hidden "$work/t")
  q=$(best "$qmend" --list --collect files "$work/t")
  echo "ignore rules: rg --files: ${r} ms  qmend --list: ${q} ms  ratio: $(awk "BEGIN{printf \"%.2f\", $q/($r>0?$r:1)}")"
  mv "$work/t/node_modules" "$work/aside"
  w=$(best "$qmend" --list --collect files "$work/t")
  mv "$work/aside" "$work/t/node_modules"
  echo "left-out node_modules ($entries entries): qmend --list ${q} ms with it, ${w} ms without it"
  rc=$(rg --files --hidden "$work/t" | wc -l)
  qc=$("$qmend" --list --collect files "$work/t" | wc -l)
  echo "  files listed: rg $rc, qmend $qc"
else
  echo "ignore rules: rg or git missing (QM_WITH_BENCH=1 bash scripts/setup.sh)"
fi
