#!/usr/bin/env bash
# The accessibility tree of the running program over AT-SPI, under a virtual X display with its
# own session bus. Skipped (77) where the tools are missing (scripts/setup.sh installs them).
set -uo pipefail
program=$1 script=$2
for tool in xvfb-run dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || [[ -x $tool ]] || { echo "skipped: $tool is missing"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: python3-pyatspi is missing"; exit 77; }
inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<'INNER'
program=$1 script=$2
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$program" 2>/dev/null &
pid=$!
timeout 200 /usr/bin/python3 "$script" "$(basename "$program")"
rc=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $rc
INNER
env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY \
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash "$inner" "$program" "$script" 2>&1 |
  grep -v -e 'Failed to set fd limit' -e 'Activating service' -e 'Successfully activated' -e 'SpiRegistry daemon' -e XDG_RUNTIME_DIR
exit "${PIPESTATUS[0]}"
