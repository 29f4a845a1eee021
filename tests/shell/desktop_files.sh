#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo pass their validators; the installed tree holds
# the entry, the metainfo (named for its id), the file managers' actions and the icon at every
# hicolor size, and passes appstreamcli's look at the whole tree. The entry claims no folders
# (which could make Quillmend their default application); the file managers' "Find and replace
# here…" starts it with what they name. Skipped (77) without the validators.
set -euo pipefail
src=$1 build=$2
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
done
desktop-file-validate --no-hints "$src/resources/quillmend.desktop"
appstreamcli validate --no-net --pedantic "$src/resources/org.example.quillmend.metainfo.xml"
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /usr --component quillmend >/dev/null
for f in applications/quillmend.desktop metainfo/org.example.quillmend.metainfo.xml \
         kio/servicemenus/quillmend.desktop nemo/actions/quillmend.nemo_action nemo/actions/quillmend-folder.nemo_action \
         icons/hicolor/{16x16,32x32,48x48,64x64,128x128}/apps/quillmend.png icons/hicolor/scalable/apps/quillmend.svg; do
  [[ -s $dest/usr/share/$f ]] || { echo "not installed: share/$f"; exit 1; }
done
[[ ! -e $dest/usr/share/metainfo/quillmend.metainfo.xml ]] || { echo "the metainfo is installed under its old name"; exit 1; }
appstreamcli validate-tree --no-net --pedantic "$dest/usr"
for size in 48 64 128; do
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  read -r _ _ _ w _ _ _ h < <(od -An -tu1 -j16 -N8 "$dest/usr/share/icons/hicolor/${size}x${size}/apps/quillmend.png")
  [[ $w == "$size" && $h == "$size" ]] || { echo "icon of the wrong size: ${size}x${size} is ${w}x${h}"; exit 1; }
done
entry=$dest/usr/share/applications/quillmend.desktop
! grep -q 'inode/directory' "$entry" || { echo "the desktop entry claims folders"; exit 1; }
! grep -q '^Actions=' "$entry" || { echo "the desktop entry has an action that repeats its Exec"; exit 1; }
# Each file manager's action is offered for folders and starts quillmend with the paths.
expect() { grep -qx -- "$2" "$1" || { echo "$1: no line $2"; exit 1; }; }
menu=$dest/usr/share/kio/servicemenus/quillmend.desktop
expect "$menu" 'Type=Service'
expect "$menu" 'MimeType=inode/directory;text/plain;'
expect "$menu" 'Name=Find and replace here…'
expect "$menu" 'Exec=quillmend %F'
for action in quillmend quillmend-folder; do
  f=$dest/usr/share/nemo/actions/$action.nemo_action
  expect "$f" '\[Nemo Action\]'
  expect "$f" 'Name=Find and replace here…'
  grep -qx 'Exec=quillmend %[FP]' "$f" || { echo "$f: Exec does not start quillmend with the paths"; exit 1; }
done
expect "$dest/usr/share/nemo/actions/quillmend.nemo_action" 'Mimetypes=inode/directory;text/plain;'
expect "$dest/usr/share/nemo/actions/quillmend-folder.nemo_action" 'Selection=none'
echo "desktop files valid and installed"
