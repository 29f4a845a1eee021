#!/usr/bin/env bash
# Pictures of the desktop application under a virtual X display: the main window on each of
# its pages, the settings sheet and the About box, saved as PNG into docs/screenshots/ (or DIR).
#   scripts/screenshots.sh [--scale 1|2|all] [DIR]
# At scale 1 the pictures are NAME.png; at scale 2 (QT_SCALE_FACTOR=2, on a screen twice as
# large, as a high-density display has it) NAME_x2.png beside them. Without --scale: both.
set -euo pipefail
cd "$(dirname "$0")/.."
scales=(1 2)
if [[ ${1:-} == --scale ]]; then
  case ${2:-} in
    1 | 2) scales=("$2") ;;
    all) ;;
    *) echo "screenshots.sh: --scale takes 1, 2 or all, not '${2:-}'" >&2; exit 2 ;;
  esac
  shift 2
fi
out=${1:-docs/screenshots}
bash scripts/build.sh -DQM_BUILD_TOOLS=ON
mkdir -p "$out"
sample=$(mktemp -d)
trap 'rm -rf "$sample"' EXIT
mkdir -p "$sample/src"
printf 'Release notes\n\nThe new parser keeps comments in place.\nSome say qmend is cool, others prefer sed.\nEither way, back up first.\n' >"$sample/src/readme.txt"
printf 'int main() { return 0; } // qmend is cool\n' >"$sample/src/main.cpp"
for scale in "${scales[@]}"; do
  shots="$sample/shots$scale"
  mkdir -p "$shots"
  # Each run starts from the same settings, so that both scales show the same state.
  rm -rf "$sample/home"
  mkdir -p "$sample/home"
  HOME="$sample/home" XDG_CONFIG_HOME="$sample/home/.config" QT_SCALE_FACTOR=$scale QM_SCREENSHOTS="$shots" \
    xvfb-run -a -s "-screen 0 $((1280 * scale))x$((1024 * scale))x24" \
    build/tools/screenshots/quillmend_screenshots "$sample/src" "$sample/src/readme.txt" "$sample/src/main.cpp"
  suffix=
  [[ $scale == 1 ]] || suffix=_x$scale
  n=0
  for f in "$shots"/*.png; do
    name=$(basename "$f" .png)
    mv "$f" "$out/$name$suffix.png"
    n=$((n + 1))
  done
  [[ $n -gt 0 ]] || { echo "screenshots.sh: no pictures were taken at scale $scale" >&2; exit 1; }
done
ls -l "$out"
