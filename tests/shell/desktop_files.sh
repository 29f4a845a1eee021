#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo pass their validators; the installed tree holds
# the entry, the metainfo and the icon at every hicolor size. Skipped (77) without the validators.
set -euo pipefail
src=$1 build=$2
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
done
desktop-file-validate --no-hints "$src/resources/quillmend.desktop"
appstreamcli validate --no-net --pedantic "$src/resources/quillmend.metainfo.xml"
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /usr --component quillmend >/dev/null
for f in applications/quillmend.desktop metainfo/quillmend.metainfo.xml \
         icons/hicolor/{16x16,32x32,48x48,64x64,128x128}/apps/quillmend.png icons/hicolor/scalable/apps/quillmend.svg; do
  [[ -s $dest/usr/share/$f ]] || { echo "not installed: share/$f"; exit 1; }
done
for size in 48 64 128; do
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  read -r _ _ _ w _ _ _ h < <(od -An -tu1 -j16 -N8 "$dest/usr/share/icons/hicolor/${size}x${size}/apps/quillmend.png")
  [[ $w == "$size" && $h == "$size" ]] || { echo "icon of the wrong size: ${size}x${size} is ${w}x${h}"; exit 1; }
done
echo "desktop files valid and installed"
