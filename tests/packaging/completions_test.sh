#!/usr/bin/env bash
# Every long option qmend --help lists is offered by each shell's completion, and the bash
# completion loads and completes. Usage: completions_test.sh QMEND SOURCE_DIR
set -euo pipefail
qmend=$1
dir=$2/cli/completions
status=0
options=$("$qmend" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)
for file in qmend.bash _qmend qmend.fish; do
  for option in $options; do
    name=${option#--}
    if [[ $file == qmend.fish ]]; then
      grep -qE -- "-l $name( |$)" "$dir/$file" || { echo "$file lacks $option"; status=1; }
    else
      grep -qE -- "$option([^a-z-]|$)" "$dir/$file" || { echo "$file lacks $option"; status=1; }
    fi
  done
done
# shellcheck disable=SC1091
words=$(bash -c "source '$dir/qmend.bash'; COMP_WORDS=(qmend --form); COMP_CWORD=1; _qmend; echo \${COMPREPLY[*]};
                 COMP_WORDS=(qmend --format ''); COMP_CWORD=2; _qmend; echo \${COMPREPLY[*]}")
[[ $words == $'--format\nreport grep count json' ]] || { echo "bash completion gave: $words"; status=1; }
exit $status
