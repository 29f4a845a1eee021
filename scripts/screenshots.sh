#!/usr/bin/env bash
# Pictures of the desktop application under a virtual X display: the main window on each of
# its pages, the settings sheet and the About box, saved as PNG into docs/screenshots/ (or $1).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots}
bash scripts/build.sh
mkdir -p "$out"
sample=$(mktemp -d)
trap 'rm -rf "$sample"' EXIT
mkdir -p "$sample/src"
printf 'qmend is cool\n' >"$sample/src/readme.txt"
printf 'int main() { return 0; } // qmend is cool\n' >"$sample/src/main.cpp"
QM_SCREENSHOTS=$(realpath "$out") xvfb-run -a -s "-screen 0 1280x1024x24" \
  build/shell/quillmend "$sample/src" "$sample/src/readme.txt" "$sample/src/main.cpp"
ls -l "$out"
