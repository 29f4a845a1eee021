#!/usr/bin/env bash
# The expansion of a large tree, side by side with find and rg --files (best of 5 runs each):
#   1. without rules (-uu: the desktop program's expansion) against find;
#   2. with the default rules in a git repository whose .gitignore leaves out every *.log and a
#      node_modules folder of ENTRIES more files, against rg --files with the same rules;
#   3. what that left-out node_modules costs: the same run with the folder moved away.
# Each qmend figure is given on all cores and on one; on one core the peer runs on that same
# core (taskset), so that a core busy with other work slows both alike.
# Usage: bench/expand.sh [ENTRIES]   (default 100000; QMEND=path/to/qmend, default build/cli/qmend)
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
    for my $c (1..$per) { open(my $f, ">", "$d/f$c.txt") or die; print $f "text $c\n"; close $f; $made++; } } }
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
ratio() { awk "BEGIN{printf \"%.2f\", $1/($2>0?$2:1)}"; }
one=()
if command -v taskset >/dev/null; then
  core=$(taskset -pc $$ | sed -nE 's/.*: *([0-9]+).*/\1/p')
  one=(taskset -c "${core:-0}")
fi

count=$(find "$work/t" | wc -l)
f=$(best find "$work/t")
f1=$(best "${one[@]}" find "$work/t")
q=$(best "$qmend" --list -uu "$work/t")
q1=$(best "${one[@]}" "$qmend" --list -uu "$work/t")
echo "no rules, $count entries: find ${f} ms (on one core ${f1} ms)  qmend --list -uu ${q} ms ($(ratio "$q" "$f")x find), on one core ${q1} ms ($(ratio "$q1" "$f1")x)"

if command -v rg >/dev/null && command -v git >/dev/null; then
  git -C "$work/t" init -q
  printf 'node_modules/\n*.log\n' >"$work/t/.gitignore"
  perl -e '
    my ($root, $n) = @ARGV; my $per = int($n / 1000) || 1;
    for my $a (0..999) { my $d = "$root/node_modules/p$a"; system("mkdir", "-p", $d) == 0 or die;
      for my $c (1..$per) { open(my $f, ">", "$d/m$c.js") or die; close $f; } }
  ' "$work/t" "$entries"
  for a in 0 1 2 3 4 5 6 7 8 9; do : >"$work/t/d$a/x.log"; done
  # The same rules: rg leaves out hidden entries unless told, and with --hidden walks .git
  # unless told; qmend keeps hidden entries and leaves out .git. rg never reads a file to
  # list it, so qmend --binary (no binary probe) is the like-for-like figure; the default
  # also reads the first bytes of every file to leave out binary ones.
  rgs=(rg --files --hidden -g '!.git' "$work/t")
  r=$(best "${rgs[@]}")
  r1=$(best "${one[@]}" "${rgs[@]}" -j1)
  qb=$(best "$qmend" --list --collect files --binary "$work/t")
  qb1=$(best "${one[@]}" "$qmend" --list --collect files --binary "$work/t")
  q=$(best "$qmend" --list --collect files "$work/t")
  q1=$(best "${one[@]}" "$qmend" --list --collect files "$work/t")
  fi=$(best find "$work/t")
  echo "ignore rules: rg --files ${r} ms (-j1 ${r1} ms)  find (no rules, into node_modules) ${fi} ms"
  echo "  qmend --list --binary ${qb} ms ($(ratio "$qb" "$r")x rg), on one core ${qb1} ms ($(ratio "$qb1" "$r1")x rg -j1)"
  echo "  qmend --list (binary probe) ${q} ms ($(ratio "$q" "$r")x rg), on one core ${q1} ms ($(ratio "$q1" "$r1")x rg -j1)"
  mv "$work/t/node_modules" "$work/aside"
  w=$(best "$qmend" --list --collect files --binary "$work/t")
  mv "$work/aside" "$work/t/node_modules"
  echo "left-out node_modules ($entries entries): qmend --list --binary ${qb} ms with it, ${w} ms without it"
  rc=$("${rgs[@]}" | wc -l)
  qc=$("$qmend" --list --collect files --binary "$work/t" 2>/dev/null | wc -l)
  echo "  files listed: rg $rc, qmend $qc"
else
  echo "ignore rules: rg or git missing (QM_WITH_BENCH=1 bash scripts/setup.sh)"
fi
