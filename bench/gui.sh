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
cli=99999 gui=99999
for _ in 1 2 3; do
  rm -rf "$work/w" && cp -a "$work/tree" "$work/w"
  mapfile -d '' files < <(find "$work/w" -type f -print0 | sort -z)
  start=$(now)
  ./build/cli/qmend --no-fsync --yes -r "$replacement" "$pattern" "${files[@]}" >/dev/null
  cli=$(awk -v a="$start" -v b="$(now)" -v m="$cli" 'BEGIN { t = b - a; print (t < m ? t : m) }')
  rm -rf "$work/w" && cp -a "$work/tree" "$work/w"
  out=$(QT_QPA_PLATFORM=offscreen ./build/shell/quillmend_bench --no-fsync -r "$replacement" "$pattern" "${files[@]}" 2>/dev/null)
  gui=$(awk -v t="${out%% seconds*}" -v m="$gui" 'BEGIN { print (t < m ? t : m) }')
done
echo "files: ${#files[@]}; last GUI run: $out"
awk -v c="$cli" -v g="$gui" 'BEGIN { printf "qmend --yes: %.3f s   quillmend, process all (the run): %.3f s   ratio %.2f\n", c, g, g / c }'
