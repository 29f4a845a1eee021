#!/usr/bin/env bash
# The core's layers include only downward: platform <- foundation <- journal, regex, settings <- items
# <- engine. The journal knows nothing of runs: the engine calls it.
# A lower layer that includes a higher one would tie, say, the OS calls to the run's state.
set -euo pipefail
src=$1/core
declare -A allowed=(
  [platform]="platform"
  [foundation]="platform foundation"
  [journal]="platform foundation journal"
  [regex]="platform foundation regex"
  [settings]="platform foundation regex settings"
  [items]="platform foundation regex settings items"
  [engine]="platform foundation journal regex settings items engine"
)
bad=0
for layer in "${!allowed[@]}"; do
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$text")
    [[ -n ${allowed[$target]+x} ]] || continue  # not a core layer (a system or library header)
    if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
      echo "$file:$line: the $layer layer includes the higher $target layer: $text"
      bad=1
    fi
  done < <(grep -rnE '#include "[a-z]+/' "$src/$layer" || true)
done
((bad == 0)) && echo "the core's layers include only downward"
exit "$bad"
