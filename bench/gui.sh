#!/usr/bin/env bash
# A process-all replacement through the desktop application's real window (offscreen) against
# qmend --yes on the same files, each on a fresh copy; prints the best of three and the ratio.
#   bash bench/gui.sh [TREE]     # default: a copy of /usr/include
set -euo pipefail
cd "$(dirname "$0")/.."
src=${1:-/usr/include}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash scripts/build.sh >/dev/null
cp -a "$src" "$work/tree"
pattern='(const)ant'
replacement='X$1'
now() { date +%s.%N; }
# Both take the tree itself and expand it to its files, so a corpus of any size fits on the
# command line. qmend's time is its whole process; the window's is given twice: the run alone,
# and the whole process (start-up, drop, expansion, run).
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'; }
cli=99999 gui=99999 guiAll=99999
for _ in 1 2 3; do
  rm -rf "$work/w" && cp -a "$work/tree" "$work/w"
  start=$(now)
  ./build/cli/qmend --no-fsync --yes --collect files -r "$replacement" "$pattern" "$work/w" >/dev/null
  cli=$(min "$cli" "$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')")
  rm -rf "$work/w" && cp -a "$work/tree" "$work/w"
  start=$(now)
  out=$(QT_QPA_PLATFORM=offscreen ./build/shell/quillmend_bench --no-fsync -r "$replacement" "$pattern" "$work/w" 2>/dev/null)
  guiAll=$(min "$guiAll" "$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')")
  gui=$(min "$gui" "${out%% seconds*}")
done
echo "last GUI run: $out"
awk -v c="$cli" -v g="$gui" -v a="$guiAll" 'BEGIN {
  printf "qmend --yes: %.3f s   quillmend process all: the run %.3f s (ratio %.2f), the whole process %.3f s (ratio %.2f)\n", c, g, g / c, a, a / c }'
