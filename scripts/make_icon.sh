#!/usr/bin/env bash
# Redraws resources/icons/quillmend.png (32x32), quillmend16.png and quillmend48/64/128.png.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++20 -fPIC scripts/make_icon.cpp -o "$tmp/make_icon" $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$tmp/make_icon" resources/icons
