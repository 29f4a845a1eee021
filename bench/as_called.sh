#!/usr/bin/env bash
# Times qmend the way its users call it, beside the tools they would call instead: `qmend PAT DIR`
# against `rg PAT DIR`, `grep -rP`, `ugrep -rP` and perl, over the Linux kernel's tree (Debian's
# linux-source, unpacked once into a cache folder outside the git tree), with the default output,
# then -c and -l; both pinned to one CPU; threads 1, 2, 4, 8 and all; the floor (the walk alone,
# the reading alone); one large file; a dry run against a search; replace-all against parallel sd,
# sed -i and perl -pi; peak memory.
#
# Every command is timed by hyperfine with --output=pipe: its output goes into a pipe that is read.
# Into /dev/null, GNU grep and ugrep stop at the first match, and such a row times another job.
# Before a row is timed, each of its commands runs once and its output is checked against qmend's
# (as multisets of lines: rg on all cores prints files in any order); where they differ, the check
# names why (a binary file, a file outside rg's walk, bytes against Unicode) or says DIFFERS.
#
#   bash bench/as_called.sh [SUMMARY.tsv]     # the full run; prints the table, writes the summary
#   QM_BENCH_QUICK=1 bash bench/as_called.sh  # fewer rows and runs, to try the script
#   QMEND=/path/to/qmend ...                  # another build of qmend (default build/cli/qmend)
#   QMEND_BEFORE=/path/to/qmend ...           # also time that build beside it, row by row, in the
#                                             # same rounds (a change's before and after, one run)
#   QM_BENCH_CACHE=DIR ...                    # where the tree is unpacked and the copies go
#                                             # (default ~/.cache/quillmend-bench)
#   QM_BENCH_TSV=FILE ...                     # the summary, when no argument names it
#
# QM_WITH_BENCH=1 bash scripts/setup.sh installs the tools and the kernel's source package.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$SECONDS
quick=${QM_BENCH_QUICK:-0}
qmend=${QMEND:-$root/build/cli/qmend}
if [[ ! -x $qmend ]]; then
  echo "bench: no qmend at $qmend; build it (QM_BUILD_DIR=build bash scripts/build.sh" \
    "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache) or name one with QMEND=..." >&2
  exit 2
fi
qmend=$(realpath "$qmend")
qm=$(printf "'%s'" "${qmend//\'/\'\\\'\'}")
before=${QMEND_BEFORE:-}
if [[ -n $before ]]; then
  [[ -x $before ]] || { echo "bench: no qmend at QMEND_BEFORE=$before" >&2; exit 2; }
  before=$(realpath "$before")
  qb=$(printf "'%s'" "${before//\'/\'\\\'\'}")
fi
for tool in rg grep ugrep perl sed sd hyperfine taskset python3 git tar xz xargs g++ /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (QM_WITH_BENCH=1 bash scripts/setup.sh)" >&2; exit 2; }
done
cache=$(realpath -m "${QM_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillmend-bench}")
case $cache/ in
  "$root"/*) echo "bench: the cache $cache is inside the git tree; name another with QM_BENCH_CACHE" >&2; exit 2 ;;
esac
summary=$(realpath -m "${1:-${QM_BENCH_TSV:-$cache/as_called.tsv}}")
helper=$root/bench/as_called.py
cores=$(nproc)
mkdir -p "$cache"

# Nothing of the user's own set-up may change what a tool does: no ripgrep config file, no grep
# colours, qmend's settings and undo journal in folders of the benchmark's own.
unset RIPGREP_CONFIG_PATH GREP_COLOR GREP_COLORS
export XDG_CONFIG_HOME=$cache/config
export XDG_STATE_HOME=$cache/replace/state
mkdir -p "$XDG_CONFIG_HOME"

# --- the kernel's tree, unpacked once --------------------------------------------------------------
tarball=$(ls /usr/src/linux-source-*.tar.xz 2>/dev/null | sort -V | tail -n 1 || true)
if [[ -z $tarball ]]; then
  echo "bench: no /usr/src/linux-source-*.tar.xz (QM_WITH_BENCH=1 bash scripts/setup.sh)" >&2
  exit 2
fi
tree=$cache/linux
stamp="$tarball $(stat -c '%s %Y' "$tarball")"
if [[ ! -f $cache/linux.stamp || $(cat "$cache/linux.stamp") != "$stamp" ]]; then
  echo "bench: unpacking $tarball into $tree"
  rm -rf "$tree" "$cache/linux.tmp" "$cache/big" "$cache/linux.stamp"
  mkdir -p "$cache/linux.tmp"
  tar -I 'xz -T0' -xf "$tarball" -C "$cache/linux.tmp" --strip-components=1
  # Debian's packaging adds "/*" and "!/debian/" to the top .gitignore (its own repository holds
  # only debian/): left in, every tool that reads .gitignore would skip the whole tree. The
  # kernel's own rules stay.
  perl -0 -i -pe 's/\n#\n# Debian packaging:.*\z/\n/s' "$cache/linux.tmp/.gitignore"
  # A checkout, as the kernel's developers have one: rg reads .gitignore only inside a git
  # repository, qmend anywhere; in a repository both leave out the same files.
  git -C "$cache/linux.tmp" init -q
  mv "$cache/linux.tmp" "$tree"
  echo "$stamp" > "$cache/linux.stamp"
fi
# The files rg walks (relative to the tree): what the checks call "rg's walk".
walk=$cache/walk.list
(cd "$tree" && rg --files -0) > "$walk"
if [[ ! -s $walk ]]; then echo "bench: rg finds no file in $tree" >&2; exit 2; fi
# One large file: the kernel's .c and .h files one after the other (1.19 GB), or its first 256 MiB.
mkdir -p "$cache/big"
if ((quick)); then bigName=big/kernel-256M.txt; else bigName=big/kernel-c-h.txt; fi
if [[ ! -f $cache/$bigName ]]; then
  echo "bench: writing $cache/$bigName"
  set +o pipefail
  (cd "$tree" && find . -type f -name '*.[ch]' -print0 | LC_ALL=C sort -z | xargs -0 cat) |
    if ((quick)); then head -c 268435456; else cat; fi > "$cache/$bigName.tmp"
  set -o pipefail
  mv "$cache/$bigName.tmp" "$cache/$bigName"
fi

# --- how long and how often ------------------------------------------------------------------------
# Each row is timed in rounds, each round timing every command in turn, and the median is taken over
# the runs of all rounds: on a machine that others share, a change of load between the first
# command's runs and the last's would otherwise pass for a difference between the tools.
if ((quick)); then
  rounds=1
  hf=(--warmup 0 --min-runs 2 --max-runs 3)
  hfReplace=(--runs 1)
  memRuns=1
else
  # Within a round hyperfine runs a command for about 3 s within these bounds: 7 runs of a 0.15 s
  # search, 2 of perl's 6 s; three rounds.
  rounds=3
  hf=(--warmup 0 --min-runs 2 --max-runs 7)
  hfReplace=(--runs 1)
  memRuns=3
fi
scratch=$(mktemp -d "$cache/run.XXXXXX")
log=$cache/as_called.log
: > "$log"
trap 'rm -rf "$scratch"' EXIT
printf '# %s\tquick=%s\tqmend=%s\tcores=%s\tuptime=%s\n' "$(date -Is)" "$quick" "$qmend" "$cores" "$(uptime)" > "$summary"
printf 'section\trow\ta\ta_value\tb\tb_value\tunit\ta_over_b\tcheck\tload1\n' >> "$summary"

# q WORD: WORD quoted for sh, as hyperfine's shell reads it.
q() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
load1() { cut -d' ' -f1 /proc/loadavg; }

# check_outputs MODE: each command of the row (names[], cmds[]) runs once in $cwd; the outputs of
# all but the first are checked against the first's. MODE: lines (sorted multisets), count (the
# same, without the files counted 0), exact (multisets, no difference expected: one file), same
# (byte for byte, order too), none. Into checks[].
check_outputs() {
  local mode=$1 i rc
  checks=()
  for i in "${!cmds[@]}"; do
    rc=0
    (cd "$cwd" && sh -c "${cmds[$i]}") > "$scratch/out.$i" 2>> "$log" || rc=$?
    if ((rc > 1)); then checks[i]="exit $rc (see $log)"; fi
  done
  for i in "${!cmds[@]}"; do
    ((i == 0)) && { checks[0]=${checks[0]:-}; continue; }
    [[ -n ${checks[$i]:-} ]] && continue
    case $mode in
      lines) checks[i]=$(python3 "$helper" lines "$scratch/out.0" "$scratch/out.$i" "$tree" "$walk") ;;
      exact) checks[i]=$(python3 "$helper" lines "$scratch/out.0" "$scratch/out.$i" - -) ;;
      count) checks[i]=$(python3 "$helper" lines "$scratch/out.0" "$scratch/out.$i" "$tree" "$walk" --drop-zero) ;;
      same) if cmp -s "$scratch/out.0" "$scratch/out.$i"; then checks[i]="same bytes"; else checks[i]="DIFFERS from ${names[0]}"; fi ;;
      none) checks[i]="-" ;;
    esac
  done
  rm -f "$scratch"/out.*
}

# time_commands [HYPERFINE OPTIONS...]: hyperfine over names[] and cmds[] in $cwd, $rounds times;
# the median of each command's runs of all rounds into med[].
time_commands() {
  local args=() i r jsons=()
  for i in "${!cmds[@]}"; do args+=(-n "${names[$i]}" "${cmds[$i]}"); done
  rowLoad=$(load1)
  echo "## $(date +%T) in $cwd: ${cmds[*]}" >> "$log"
  (($#)) || set -- "${hf[@]}"
  for ((r = 0; r < rounds; r++)); do
    (cd "$cwd" && hyperfine "$@" --output=pipe -i --style basic \
      --export-json "$scratch/hf.$r.json" "${args[@]}") >> "$log" 2>&1
    jsons+=("$scratch/hf.$r.json")
  done
  mapfile -t med < <(python3 "$helper" medians "${jsons[@]}")
  rm -f "${jsons[@]}"
}

# report SECTION ROW: one line per command after the first: both medians, the first's over it, the check.
report() {
  local section=$1 row=$2 i
  for ((i = 1; i < ${#cmds[@]}; i++)); do
    line "$section" "$row" "${names[0]}" "${med[0]}" "${names[$i]}" "${med[$i]}" s "${checks[$i]:--}"
  done
}

# line SECTION ROW A A_VALUE B B_VALUE UNIT CHECK: prints a row of the table and writes it to the summary.
line() {
  local ratio
  ratio=$(awk -v a="$4" -v b="$6" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
  local shownRow=$2
  [[ $shownRow == "${lastRow:-}" ]] && shownRow=""
  lastRow=$2
  if [[ $7 == s ]]; then
    printf '  %-28s %-26s %8.3f  %-34s %8.3f  %6s  %s\n' "$shownRow" "$3" "$4" "$5" "$6" "$ratio" "$8"
  else
    printf '  %-28s %-26s %8.1f  %-34s %8.1f  %6s  %s\n' "$shownRow" "$3" "$4" "$5" "$6" "$ratio" "$8"
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" "$6" "$7" "$ratio" "$8" "${rowLoad:-}" >> "$summary"
}

header() {
  lastRow=""
  echo
  echo "$1   (load $(load1); $(date +%T))"
  if [[ ${2:-s} == s ]]; then
    printf '  %-28s %-26s %8s  %-34s %8s  %6s  %s\n' row first median/s second median/s first/second output
  else
    printf '  %-28s %-26s %8s  %-34s %8s  %6s  %s\n' row first peak/MiB second peak/MiB first/second ""
  fi
}

# --- the rows --------------------------------------------------------------------------------------
# A search row: qmend's options and the pattern. Every tool gets the same job in its own words.
rowFlags=() rowPats=()
add_row() { rowFlags+=("$1"); rowPats+=("$2"); }
add_row "" PM_RESUME
add_row "" '(\w+)_t\b'
if ((!quick)); then
  add_row "-i" error
  add_row "" '\w+_unlocked\b'
  add_row "" 'ERR_PTR|PTR_ERR|IS_ERR'
  add_row "-F" 'spin_lock_irqsave('
  add_row "-w" lock
  add_row "--utf -i" error
fi
label() { echo "${1:+$1 }$2"; }

# tools_for FLAGS PATTERN FORMAT TARGET: names[] and cmds[] of qmend and its peers for one search.
# FORMAT: "" (the default output), -c or -l. The peers print line numbers (-n), as qmend does by
# default (rg shows them on a terminal, not into a pipe). grep and perl work on bytes (LC_ALL=C),
# as qmend does without --utf; with --utf, grep gets a UTF-8 locale and perl is left out.
tools_for() {
  local flags=$1 pat=$2 fmt=$3 target=$4
  local qf=$flags rgf="" gf="" uf="" penv="" perlOk=1 locale=C gm=-P um=-P
  local f
  for f in $flags; do
    case $f in
      -i) rgf+=" -i"; gf+=" -i"; uf+=" -i"; penv+=" QM_FOLD=1" ;;
      -w) rgf+=" -w"; gf+=" -w"; uf+=" -w"; penv+=" QM_WORD=1" ;;
      -F) rgf+=" -F"; gm=-F; um=-F; penv+=" QM_FIXED=1" ;;
      --utf) locale=C.UTF-8; perlOk=0 ;;
    esac
  done
  local nf=-n
  [[ -n $fmt ]] && nf=$fmt
  names=("qmend${fmt:+ $fmt}" "rg ${fmt:--n}" "grep -r${nf#-}${gm#-}" "ugrep -r${nf#-}${um#-}")
  cmds=("$qm${fmt:+ $fmt}${qf:+ $qf} $(q "$pat") $target"
        "rg ${nf}${rgf} $(q "$pat") $target"
        "LC_ALL=$locale grep -r${nf#-}${gm#-}${gf} $(q "$pat") $target"
        "ugrep -r${nf#-}${um#-}${uf} $(q "$pat") $target")
  # perl walks the tree itself (File::Find), leaves out hidden entries and links as rg does, and
  # prints as grep -n; the pattern comes through the environment, so none of it is read as code,
  # and qmend's -F, -w and -i become quotemeta, look-arounds and (?i).
  if ((perlOk)) && [[ -z $fmt ]]; then
    names+=("perl (File::Find)")
    cmds+=("QM_PAT=$(q "$pat")$penv LC_ALL=C perl -MFile::Find -e $(q 'my $p = $ENV{QM_FIXED} ? quotemeta($ENV{QM_PAT}) : $ENV{QM_PAT};
$p = "(?<!\\w)(?:$p)(?!\\w)" if $ENV{QM_WORD};
$p = "(?i)$p" if $ENV{QM_FOLD};
my $r = qr/$p/;
find({ no_chdir => 1, wanted => sub {
  if (m{/\.[^/]*\z}) { $File::Find::prune = 1; return }
  return if -l $_ || !-f _;
  open(my $f, "<", $_) or return;
  while (<$f>) { if (/$r/) { $_ .= "\n" unless /\n\z/; print "$File::Find::name:$.:$_" } }
} }, @ARGV)') $target")
  fi
}

echo "bench: as called; qmend $qmend"
echo "  $("$qmend" --version 2>/dev/null | head -n 1)$(
  c=$(dirname "$qmend")/../CMakeCache.txt; [[ -f $c ]] && sed -n 's/^CMAKE_BUILD_TYPE:STRING=/, build type /p' "$c")"
echo "  source $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'); $(rg --version | head -n 1); $(grep --version | head -n 1);" \
  "$(ugrep --version | head -n 1 | cut -d' ' -f1-2); perl $(perl -e 'print $^V'); $(sd --version); $(hyperfine --version)"
echo "  tree $tree: $(tr -cd '\0' < "$walk" | wc -c) files in rg's walk, $(du -sm --exclude=.git "$tree" | cut -f1) MB;" \
  "large file $bigName $(($(stat -c %s "$cache/$bigName") / 1048576)) MiB; $cores cores"
echo "  $(uptime)"
echo "  first/second: the first command's median over the second's (below 1.00: the first is faster)"
# Warm the page cache: every row below reads a warm tree.
(cd "$tree" && xargs -0 -a "$walk" -P "$cores" -n 500 cat > /dev/null)
cat "$cache/$bigName" > /dev/null

cwd=$cache
for fmt in "" -c -l; do
  header "tree search, all $cores cores, ${fmt:-default output}   (qmend PAT linux against the others)"
  for r in "${!rowPats[@]}"; do
    tools_for "${rowFlags[$r]}" "${rowPats[$r]}" "$fmt" linux
    check_outputs "$([[ $fmt == -c ]] && echo count || echo lines)"
    time_commands
    report "tree ${fmt:-default}" "$(label "${rowFlags[$r]}" "${rowPats[$r]}")"
  done
done

header "tree search, both pinned to CPU 0 (taskset -c 0), default output"
for r in "${!rowPats[@]}"; do
  ((quick && r > 0)) && break
  tools_for "${rowFlags[$r]}" "${rowPats[$r]}" "" linux
  names=("taskset qmend" "taskset rg -n") cmds=("taskset -c 0 ${cmds[0]}" "taskset -c 0 ${cmds[1]}")
  check_outputs lines
  time_commands
  report "one cpu" "$(label "${rowFlags[$r]}" "${rowPats[$r]}")"
done

# Threads: qmend -j N beside rg -j N. qmend's output must be the same bytes at every N.
if ((quick)); then threads=(1 4 "$cores"); else threads=(1 2 4 8 "$cores"); fi
header "thread scaling, PM_RESUME, default output"
names=() cmds=()
for j in "${threads[@]}"; do names+=("qmend -j $j"); cmds+=("$qm -j $j PM_RESUME linux"); done
check_outputs same
sameChecks=("${checks[@]}")
qmendNames=("${names[@]}") qmendCmds=("${cmds[@]}")
names=("${qmendNames[0]}") cmds=("${qmendCmds[0]}")
for j in "${threads[@]}"; do names+=("rg -n -j $j"); cmds+=("rg -n -j $j PM_RESUME linux"); done
check_outputs lines
rgChecks=("${checks[@]:1}")
names=("${qmendNames[@]}" "${names[@]:1}") cmds=("${qmendCmds[@]}" "${cmds[@]:1}")
time_commands
n=${#threads[@]}
for ((k = 0; k < n; k++)); do
  line "threads" "-j ${threads[$k]}" "${names[$k]}" "${med[$k]}" "${names[$((k + n))]}" "${med[$((k + n))]}" s \
    "qmend: ${sameChecks[$k]:-reference}; rg: ${rgChecks[$k]}"
done
for ((k = 0; k < n; k++)); do
  awk -v j="${threads[$k]}" -v q1="${med[0]}" -v r1="${med[$n]}" -v q="${med[$k]}" -v r="${med[$((k + n))]}" \
    'BEGIN { printf "  -j %-3s speed-up against -j 1: qmend %5.2f, rg %5.2f\n", j, q1 / q, r1 / r }'
done

# The floor under a search of the tree, in two parts: the walk alone (rg --files, with the same
# rules, printing the names), and the reading alone (bench/read_floor: every file of rg's walk,
# listed beforehand, read once with read(2) on $cores threads, nothing searched, nothing printed).
floor=$cache/bin/read_floor
if [[ ! -x $floor || $root/bench/read_floor.cpp -nt $floor ]]; then
  mkdir -p "$cache/bin"
  g++ -O2 -std=c++20 -pthread -o "$floor" "$root/bench/read_floor.cpp"
fi
header "the floor: the walk alone (rg --files) and the reading alone (read_floor, $cores threads)"
names=("read_floor" "rg --files" "qmend PM_RESUME" "rg -n PM_RESUME" "qmend -c PM_RESUME")
cmds=("$(q "$floor") $(q "$walk") linux $cores" "rg --files linux" "$qm PM_RESUME linux" "rg -n PM_RESUME linux"
  "$qm -c PM_RESUME linux")
checks=()
time_commands
line "floor" "read alone, walk alone" "read_floor" "${med[0]}" "rg --files" "${med[1]}" s "-"
for k in 2 3 4; do line "floor" "search / read alone" "${names[$k]}" "${med[$k]}" "read_floor" "${med[0]}" s "-"; done

header "one large file ($bigName), all cores and -j1"
if ((quick)); then bigPats=('(\w+)_t\b'); else bigPats=(PM_RESUME '(\w+)_t\b'); fi
for pat in "${bigPats[@]}"; do
  names=("qmend" "rg -n" "grep -nP" "ugrep -nP" "qmend -j1")
  cmds=("$qm $(q "$pat") $bigName" "rg -n $(q "$pat") $bigName" "LC_ALL=C grep -nP $(q "$pat") $bigName"
    "ugrep -nP $(q "$pat") $bigName" "$qm -j1 $(q "$pat") $bigName")
  check_outputs exact
  time_commands
  report "large file" "$pat"
  names=("qmend -c" "rg -c" "qmend -j1 -c") cmds=("$qm -c $(q "$pat") $bigName" "rg -c $(q "$pat") $bigName"
    "$qm -j1 -c $(q "$pat") $bigName")
  check_outputs exact
  time_commands
  report "large file -c" "$pat"
done

# A build against the one before it, each row's two commands timed in the same rounds (the load
# of the machine then weighs on both alike), with their output checked the same byte for byte.
if [[ -n $before ]]; then
  header "this qmend against QMEND_BEFORE ($before)"
  beforeLabels=("tree PM_RESUME" "tree -j 1 PM_RESUME" "tree -j 4 PM_RESUME" "tree -j $cores PM_RESUME"
    "tree (\w+)_t\b" "large (\w+)_t\b" "large PM_RESUME" "large -c (\w+)_t\b" "large -j1 (\w+)_t\b")
  beforeRows=("PM_RESUME linux" "-j 1 PM_RESUME linux" "-j 4 PM_RESUME linux" "-j $cores PM_RESUME linux"
    "$(q '(\w+)_t\b') linux" "$(q '(\w+)_t\b') $bigName" "PM_RESUME $bigName" "-c $(q '(\w+)_t\b') $bigName"
    "-j1 $(q '(\w+)_t\b') $bigName")
  for k in "${!beforeRows[@]}"; do
    names=("qmend" "qmend before") cmds=("$qm ${beforeRows[$k]}" "$qb ${beforeRows[$k]}")
    check_outputs same
    time_commands
    report "before" "${beforeLabels[$k]}"
  done
fi

rpat='\b([a-z]+)_t\b'
header "dry run against a search of the same pattern, $rpat -> \$1_type"
names=("qmend --dry-run" "qmend (search)") cmds=("$qm --dry-run -r '\$1_type' $(q "$rpat") linux" "$qm $(q "$rpat") linux")
check_outputs none
time_commands
report "dry run" "$rpat"

# Replace-all, each run on a fresh copy of the tree (the copy is not timed), with the journal on
# the copy's own file system (old contents kept as hard links). The copy reaches the disk before
# the clock starts, twice: the first sync leaves the journal of the file system to settle what the
# copy and the removal changed, which a run that flushes would otherwise pay in its first flush.
rdir=$cache/replace
if ((quick)); then
  copy="mkdir -p $(q "$rdir/linux") && cp -a $(q "$tree/fs") $(q "$tree/.git") $(q "$tree/.gitignore") $(q "$rdir/linux/")"
  rwhat="fs/ of the tree" rtarget=linux/fs
else
  copy="cp -a $(q "$tree") $(q "$rdir/linux")"
  rwhat="the whole tree" rtarget=linux
fi
prep="rm -rf $(q "$rdir/linux") $(q "$XDG_STATE_HOME") && $copy && sync -f $(q "$rdir/linux") && sync -f $(q "$rdir/linux")"
mkdir -p "$rdir"
header "replace all over a fresh copy of $rwhat, $rpat -> \$1_type (xargs -P $cores -n 500 for the others)"
list="rg -l -0 $(q "$rpat") linux | xargs -0 -r -P $cores -n 500"
names=("qmend --yes" "qmend --yes --no-fsync" "qmend --yes --no-undo" "rg -l | xargs sd" "rg -l | xargs sed -i -E"
  "rg -l | xargs perl -pi")
cmds=("$qm --yes -r '\$1_type' $(q "$rpat") linux"
  "$qm --yes --no-fsync -r '\$1_type' $(q "$rpat") linux"
  "$qm --yes --no-undo -r '\$1_type' $(q "$rpat") linux"
  "$list sd $(q "$rpat") '\${1}_type'"
  "$list env LC_ALL=C sed -i -E 's/\\b([a-z]+)_t\\b/\\1_type/g'"
  "$list env LC_ALL=C perl -pi -e 's/\\b([a-z]+)_t\\b/\${1}_type/g'")
# The trees after each: every tool must leave the same files as qmend.
cwd=$rdir
checks=()
for i in "${!cmds[@]}"; do
  sh -c "$prep"
  rc=0
  (cd "$rdir" && sh -c "${cmds[$i]}") > /dev/null 2>> "$log" || rc=$?
  python3 "$helper" manifest "$rdir/linux" "$scratch/tree.$i"
  if ((rc > 1)); then checks[i]="exit $rc (see $log)"
  elif ((i > 0)); then checks[i]=$(python3 "$helper" tree "$scratch/tree.0" "$scratch/tree.$i" "$tree" "$walk")
  fi
done
changed=$(cd "$cache" && rg -l "$rpat" "$rtarget" | wc -l)
time_commands "${hfReplace[@]}" --prepare "$prep"
report "replace" "$rpat"
echo "  ($changed files with a match in rg's walk; the trees compared after one run of each)"
rm -rf "$rdir/linux" "$XDG_STATE_HOME"
cwd=$cache

# Peak memory of a tree search (resident KiB, as /usr/bin/time -f %M), the output into a read pipe.
header "peak memory of a tree search, median of $memRuns" mem
for r in "${!rowPats[@]}"; do
  ((r > (quick ? 0 : 2))) && break
  tools_for "${rowFlags[$r]}" "${rowPats[$r]}" "" linux
  peaks=()
  for k in 0 1; do
    vals=()
    for ((m = 0; m < memRuns; m++)); do
      (cd "$cwd" && /usr/bin/time -o "$scratch/mem" -f %M sh -c "exec ${cmds[$k]}" | cat > /dev/null) || true
      vals+=("$(tail -n 1 "$scratch/mem")")
    done
    peaks[k]=$(printf '%s\n' "${vals[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1024 }')
  done
  rowLoad=$(load1)
  line "memory" "$(label "${rowFlags[$r]}" "${rowPats[$r]}")" "${names[0]}" "${peaks[0]}" "${names[1]}" "${peaks[1]}" MiB "-"
done

echo
echo "bench: done in $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s; $(uptime)"
echo "  summary: $summary; hyperfine's own output: $log"
