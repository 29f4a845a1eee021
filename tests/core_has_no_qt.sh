#!/usr/bin/env bash
# The core must build without Qt: no Qt include in its sources, no Qt include path on its
# compile lines.
set -euo pipefail
src=$1 build=$2
if grep -rnE '#\s*include\s*[<"](Q[A-Za-z]|qt)' "$src/core"; then
  echo "core includes Qt headers"; exit 1
fi
if grep -E '"file": "[^"]*/core/' -B3 "$build/compile_commands.json" | grep -qiE 'qt6|QtCore|QtWidgets'; then
  echo "core is compiled with Qt include paths"; exit 1
fi
echo "core is free of Qt"
