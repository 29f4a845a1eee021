#!/usr/bin/env bash
# Sets up, builds and starts Quillmend. Arguments are the files and folders to put in its list.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh -DQM_BUILD_TESTS=OFF
if [[ -x build/shell/quillmend && ( -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ) ]]; then
  exec build/shell/quillmend "$@"
fi
if [[ -x build/shell/quillmend ]]; then
  echo "No display is available (neither DISPLAY nor WAYLAND_DISPLAY is set), so the desktop"
  echo "application cannot open its window. The terminal program does the same work:"
else
  echo "The desktop application is not built; the terminal program does the same work:"
fi
echo
echo "  build/cli/qmend --help"
echo "  build/cli/qmend -i 'qmend +is +cool' sample    # search the sample tree"
echo
echo "Here it is on the sample tree:"
exec build/cli/qmend -i 'qmend +is +cool' sample
