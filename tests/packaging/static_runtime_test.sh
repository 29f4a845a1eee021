#!/usr/bin/env bash
# qmend loads neither the shared C++ runtime nor ICU's shared libraries, directly or through
# another library: each costs every start about a millisecond, and a list run by xargs starts
# qmend once per batch of paths. (The desktop program loads them with Qt and is not checked.)
set -euo pipefail
qmend=$1
loaded=$(ldd "$qmend")
if grep -E 'libstdc\+\+|libgcc_s|libicu' <<< "$loaded"; then
  echo "qmend loads the shared libraries above at its start"
  exit 1
fi
# The runtime linked in still works: an exception thrown and caught (a bad option) and ICU's
# case mapping (\U of a letter beyond ASCII in a UTF-8 pattern).
out=$(printf 'caf\xc3\xa9\n' | "$qmend" --utf -r '\U$&' -- 'caf.' 2>&1) || true
if [[ $out != $'CAF\xc3\x89' ]]; then
  echo "the case mapping gave: $out"
  exit 1
fi
if "$qmend" --no-such-option >/dev/null 2>&1; then
  echo "an unknown option was taken"
  exit 1
fi
echo "qmend starts without the shared C++ runtime and ICU"
