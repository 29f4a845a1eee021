#!/usr/bin/env bash
# Crash test: qmend is killed with SIGKILL or SIGTERM at a random moment (fixed seed) while it
# rewrites one large file (alone, on the run's own thread, flushed on its own) or a tree of many
# small files on one worker and on four (their new files flushed a group at a time, then placed).
# After every try each file must be wholly old or wholly new under its own name and nothing
# outside the tree may have changed; then qmend --undo, from the journal the try left, must
# bring back every file's old content.
#   SIGKILL: at most one temporary file may remain, and only with the complete new content of
#            some file (the instant between linking the finished copy and renaming it over);
#            over all kills, at most one in a hundred; and the undo removes it.
#   SIGTERM: no temporary file at all, and the report must be finished ("Total found: N",
#            "Done."), since the run is cancelled, not cut off.
#
# Usage: crash_test.sh QMEND [WORKLOAD...]   (large-1 many-1 many-4, the default all three)
# Exit: 0 all tries held, 1 some failed.
# QM_CRASH_TRIES (default 20) tries per signal and workload; QM_CRASH_SEED (default 4711).
set -uo pipefail

QMEND=$(realpath "${1:?usage: crash_test.sh QMEND [WORKLOAD...]}")
shift
ALL_WORKLOADS=(large-1 many-1 many-4)
WORKLOADS=("$@")
((${#WORKLOADS[@]})) || WORKLOADS=("${ALL_WORKLOADS[@]}")
for w in "${WORKLOADS[@]}"; do
  [[ " ${ALL_WORKLOADS[*]} " == *" $w "* ]] ||
    { echo "crash_test.sh: no workload named '$w' (${ALL_WORKLOADS[*]})" >&2; exit 2; }
done
TRIES=${QM_CRASH_TRIES:-20}
RANDOM=${QM_CRASH_SEED:-4711}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$HERE/lib.sh"

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/qm-crash.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
W=$SCRATCH/w            # the work folder: tree/ is rewritten, outside/ never may be
PRISTINE=$SCRATCH/pristine
RUNDIR=$SCRATCH/run     # qmend's working directory, outside W
mkdir -p "$RUNDIR"
# The undo journal of every run goes to the scratch folder, never to the user's state folder.
export XDG_STATE_HOME=$SCRATCH/state
cd "$RUNDIR" || exit 1

# make_large: one ~40 MB file with a match on every line, so that the copy is being written for
# most of the run.
make_large() {
  mkdir -p "$PRISTINE/tree"
  awk 'BEGIN { for (i = 0; i < 800000; i++) printf "line %07d: the foo jumps over foo, and the dog\n", i }' \
    >"$PRISTINE/tree/large.txt"
}

# make_many: 3000 small files in 30 folders; one file in five has no match and stays as it is.
make_many() {
  local d
  for ((d = 0; d < 30; d++)); do mkdir -p "$PRISTINE/tree/d$d"; done
  awk -v root="$PRISTINE/tree" 'BEGIN {
      for (d = 0; d < 30; d++) for (f = 0; f < 100; f++) {
        path = root "/d" d "/f" f ".txt"
        if (f % 5 == 0) printf "file %d/%d: nothing here\n", d, f > path
        else printf "file %d/%d: foo\nand foo again, then more foo\n", d, f > path
        close(path)
      }
    }'
}

make_outside() {
  mkdir -p "$PRISTINE/outside"
  printf 'foo outside\n' >"$PRISTINE/outside/o.txt"
  printf 'foo, also outside\n' >"$PRISTINE/outside/p.txt"
}

restore() {
  rm -rf "$W"
  cp -a "$PRISTINE" "$W"
}

# JOBS: the content workers of the run (set per workload).
JOBS=1
args() { ARGS=(--format report -j "$JOBS" -r FOOBAR --yes foo "$SCRATCH/w/tree"); }

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# learn WORKLOAD: the old state, the expected new state by a clean full run, the set of new file
# contents that differ from the old (what a leftover temporary file may hold after SIGKILL) and the run's duration.
learn() {
  rm -rf "$PRISTINE"
  "make_${1%-*}"
  make_outside
  restore
  snapshot "$W" OLD
  local start
  start=$(now_ms)
  "$QMEND" "${ARGS[@]}" </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err"
  local status=$?
  DURATION=$(($(now_ms) - start))
  snapshot "$W" NEW
  ((status == 0)) || echo "note: the clean run of $1 ended with exit status $status"
  NEW_HASHES=" "
  local p
  for p in "${!NEW[@]}"; do
    [[ $p == tree/* && ${NEW[$p]} == f* && ${NEW[$p]} != "${OLD[$p]-}" ]] && NEW_HASHES+="${NEW[$p]##* } "
  done
  echo "== $1: clean run took $DURATION ms"
}

# kill_at_random SIGNAL: starts qmend, kills it after 0..DURATION ms; STATUS gets its status.
kill_at_random() {
  local delay=$(((RANDOM * 32768 + RANDOM) % (DURATION + 1)))
  "$QMEND" "${ARGS[@]}" </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err" &
  local pid=$!
  sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
  kill "-$1" "$pid" 2>/dev/null
  # Quietly: the shell would announce every killed job on its standard error.
  { wait "$pid"; } 2>/dev/null
  STATUS=$?
  DELAY=$delay
}

# check_try SIGNAL: PROBLEMS gets what is wrong with the work folder after the try.
check_try() {
  local signal=$1
  PROBLEMS=()
  snapshot "$W" ACT
  local -A canon=() none=()
  local -a extras=() dups=()
  canonicalize ACT OLD none canon extras dups
  local q temps=0
  for q in "${extras[@]}"; do
    if [[ $signal == KILL ]] && is_temp_name "$q" && ((++temps == 1)) &&
      [[ ${ACT[$q]} == f* && $NEW_HASHES == *" ${ACT[$q]##* } "* ]]; then
      ((++LEFTOVERS))
      continue  # the one finished copy that was linked but not yet renamed over its file
    fi
    if is_temp_name "$q" && [[ $signal == KILL ]]; then
      PROBLEMS+=("temporary file left that is not one file's complete new content: $q")
    else
      PROBLEMS+=("$(describe_extra "$q"): $q")
    fi
  done
  local c a done=1 lost=0 mixed=0 outside=0 changed=0
  local -A all=()
  for c in "${!OLD[@]}" "${!NEW[@]}"; do all[$c]=1; done
  for c in "${!all[@]}"; do
    a=${canon[$c]-absent}
    [[ $a == "${NEW[$c]-absent}" ]] || done=0
    [[ $a == "${OLD[$c]-absent}" ]] || ((++changed))
    if [[ $c != tree && $c != tree/* ]]; then
      [[ $a == "${OLD[$c]}" ]] || { ((outside++ < 3)) && PROBLEMS+=("outside the tree changed: $c"); }
    elif [[ $a == absent ]]; then
      ((lost++ < 3)) && PROBLEMS+=("entry lost: $c")
    elif [[ $a != "${OLD[$c]-absent}" && $a != "${NEW[$c]-absent}" ]]; then
      ((mixed++ < 3)) && PROBLEMS+=("neither old nor new: $c")
    fi
  done
  ((lost > 3)) && PROBLEMS+=("entry lost: $((lost - 3)) more")
  ((mixed > 3)) && PROBLEMS+=("neither old nor new: $((mixed - 3)) more")
  # A SIGTERM before qmend has set up (before its report begins) ends it at once, which is right
  # as long as nothing was touched.
  if [[ $signal == TERM && ( -s $SCRATCH/out || $changed -gt 0 ) ]]; then
    local last
    last=$(tail -n 2 "$SCRATCH/out" | tr '\n' '|')
    [[ $last =~ ^Total\ found:\ [0-9]+\|Done\.\|$ ]] ||
      PROBLEMS+=("report not finished after SIGTERM: it ends with '${last//|/\\n}'")
    ((done || STATUS != 0)) || PROBLEMS+=("exit status 0 though the run did not complete")
  fi
  DONE=$done
}

# check_undo SIGNAL: whatever the try changed, the journal it left takes back. After qmend --undo
# every entry is wholly old under its own name again, and a killed run's finished copy is gone
# (its record names its content). A try that changed nothing may have left no run to undo.
check_undo() {
  local signal=$1
  "$QMEND" --undo --yes --no-fsync </dev/null >"$SCRATCH/undo.out" 2>"$SCRATCH/undo.err"
  local status=$?
  snapshot "$W" ACT
  local -A canon=() none=()
  local -a extras=() dups=()
  canonicalize ACT OLD none canon extras dups
  local q c temps=0 wrong=0
  # The undo removes the finished copy a kill left: its record names that content.
  for q in "${extras[@]}"; do
    PROBLEMS+=("after the undo, $(describe_extra "$q"): $q")
  done
  for c in "${!OLD[@]}"; do
    [[ ${canon[$c]-absent} == "${OLD[$c]}" ]] || { ((wrong++ < 3)) && PROBLEMS+=("not restored by the undo: $c"); }
  done
  ((wrong > 3)) && PROBLEMS+=("not restored by the undo: $((wrong - 3)) more")
  if ((status != 0)) && ! grep -q "^qmend: no run to undo" "$SCRATCH/undo.err"; then
    PROBLEMS+=("undo ended with exit status $status: $(head -c 300 "$SCRATCH/undo.err" | tr '\n' ' ')")
  fi
}

declare -A CATEGORY_COUNT=()
# The finished copies a SIGKILL left under the temporary name, and the kills: the record comes
# before the copy is named, so only the link and the rename are between, and at most one copy in
# a hundred kills may be left (one, whatever the number of kills here).
LEFTOVERS=0
KILLS=0
FAILED=0
TOTAL=0

# crash_tries WORKLOAD SIGNAL: TRIES kills at random moments, each on a fresh copy of the tree.
crash_tries() {
  local workload=$1 signal=$2 i
  local finished=0
  for ((i = 1; i <= TRIES; i++)); do
    restore
    rm -rf "$XDG_STATE_HOME"
    kill_at_random "$signal"
    [[ $signal == KILL ]] && ((++KILLS))
    check_try "$signal"
    check_undo "$signal"
    ((TOTAL++))
    ((DONE)) && ((finished++))
    ((${#PROBLEMS[@]})) || continue
    ((FAILED++))
    local joined p
    joined=$(printf '%s; ' "${PROBLEMS[@]}")
    echo "FAIL $workload SIG$signal try $i after $DELAY ms (exit $STATUS): ${joined%; }"
    local -A seen=()
    for p in "${PROBLEMS[@]}"; do
      local key="$workload SIG$signal | ${p%%:*}"
      [[ -v seen[$key] ]] && continue
      seen[$key]=1
      CATEGORY_COUNT[$key]=$((${CATEGORY_COUNT[$key]-0} + 1))
    done
  done
  # Tries that all land after the end would prove nothing.
  echo "   $workload SIG$signal: $finished of $TRIES tries found the run already finished"
}

main() {
  local started=$SECONDS workload signal
  # A workload's name ends in the number of content workers its run has.
  for workload in "${WORKLOADS[@]}"; do
    JOBS=${workload##*-}
    args
    learn "$workload"
    for signal in KILL TERM; do crash_tries "$workload" "$signal"; done
  done
  echo
  echo "== $LEFTOVERS of $KILLS kills left a finished copy under the temporary name"
  if ((LEFTOVERS > 1 && LEFTOVERS * 100 > KILLS)); then
    ((FAILED++))
    echo "FAIL more than one finished copy in a hundred kills was left under the temporary name"
  fi
  echo "== Summary: $FAILED of $TOTAL tries failed ($((SECONDS - started)) s)"
  local key
  while IFS= read -r key; do
    [[ -n $key ]] || continue
    printf '  %-70s %5d tries\n' "$key" "${CATEGORY_COUNT[$key]}"
  done < <(printf '%s\n' "${!CATEGORY_COUNT[@]}" | LC_ALL=C sort)
  ((FAILED == 0))
}

declare -A OLD=() NEW=() ACT=()
main
