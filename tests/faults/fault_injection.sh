#!/usr/bin/env bash
# Fault injection: qmend runs under strace, which makes the N-th call of one system call fail
# with one error, for every call of that syscall that touches the work folder. After each run the
# tree must hold every entry wholly old or wholly new under its own name, nothing outside the
# tree may have changed, no temporary or probe file may be left, and an incomplete run must say
# so with exit status 2.
#
# Usage: fault_injection.sh QMEND
# Exit: 0 all cases held, 1 some failed, 77 strace cannot trace here (skipped).
# QM_FAULTS_CAP (default 12) caps the injected calls per syscall, errno and operation; the calls
# are then spread over the run instead of taken from its start.
set -uo pipefail

QMEND=$(realpath "${1:?usage: fault_injection.sh QMEND}")
CAP=${QM_FAULTS_CAP:-12}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$HERE/lib.sh"

# The syscalls that change or commit something get every error; those that only look get the two
# a reader can meet. A syscall the current build does not use is simply not met in the trace.
WRITE_CALLS="openat open creat write pwrite64 writev fsync fdatasync syncfs sync_file_range fchmod fchmodat
  fchown fchownat lchown linkat link renameat2 renameat rename unlinkat unlink rmdir close mkdirat mkdir
  fsetxattr setxattr lsetxattr fremovexattr lseek ftruncate fallocate copy_file_range utimensat"
READ_CALLS="read pread64 readv getdents64 fstat newfstatat statx lstat stat access faccessat faccessat2
  readlink readlinkat fgetxattr flistxattr getxattr listxattr lgetxattr llistxattr fadvise64"
WRITE_ERRNOS="EIO ENOSPC EACCES EXDEV"
READ_ERRNOS="EIO EACCES"
# EINVAL from renameat2 is what a file system without RENAME_NOREPLACE answers: it drives the
# fallback path, which must be just as safe.
EXTRA_ERRNOS_renameat2="EINVAL"

OPERATIONS=${QM_FAULTS_OPERATIONS:-"content content-jobs content-one content-many names dirs wipe savepar"}

skip() {
  echo "SKIP: $*"
  exit 77
}

# strace must exist, be allowed to trace (ptrace is often forbidden in containers) and inject.
check_strace() {
  command -v strace >/dev/null || skip "strace is not installed"
  strace -f -o /dev/null true 2>/dev/null || skip "strace cannot trace here (ptrace not permitted?)"
  strace -f -o /dev/null -e inject=getpid:error=EIO:when=1 true 2>/dev/null ||
    skip "this strace cannot inject faults"
  SECCOMP=()
  # Stopping only at the traced syscall makes each run several times faster.
  strace -f --seccomp-bpf -o /dev/null -e trace=getpid true 2>/dev/null && SECCOMP=(--seccomp-bpf)
}
check_strace

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/qm-faults.XXXXXX")
trap 'chmod -R u+rwx "$SCRATCH" 2>/dev/null; rm -rf "$SCRATCH"' EXIT
W=$SCRATCH/w            # the work folder each run sees; nothing else under SCRATCH is touched
PRISTINE=$SCRATCH/pristine
RUNDIR=$SCRATCH/run     # qmend's working directory, outside W so that AT_FDCWD never names W
LOGS=$SCRATCH/logs
mkdir -p "$RUNDIR" "$LOGS"
# The undo journal of every run goes to the scratch folder, never to the user's state folder.
export XDG_STATE_HOME=$SCRATCH/state

# The fixture: a small tree with matches in contents and names, a hard link inside the tree, a
# file hard-linked with one outside it, and symbolic links out of the tree. "outside" and "par"
# hold what no run on the tree may change; par/s.par is the parameter file saved over.
make_fixture() {
  local t=$PRISTINE/tree
  mkdir -p "$t/dir_foo/inner_foo" "$PRISTINE/outside" "$PRISTINE/par"
  printf 'foo one\nfoo two\n' >"$t/foo_a.txt"
  printf 'nothing to see\n' >"$t/plain.txt"
  printf 'foo foo foo\n' >"$t/dir_foo/foo_c.txt"
  ln "$t/dir_foo/foo_c.txt" "$t/dir_foo/hard_foo.txt"
  printf 'foo deep\n' >"$t/dir_foo/inner_foo/deep_foo.txt"
  chmod 0640 "$t/dir_foo/inner_foo/deep_foo.txt"
  printf 'foo shared with outside\n' >"$PRISTINE/outside/shared.txt"
  ln "$PRISTINE/outside/shared.txt" "$t/dir_foo/shared.txt"
  printf 'foo outside\n' >"$PRISTINE/outside/o.txt"
  printf 'foo far\n' >"$PRISTINE/outside/far_foo.txt"
  ln -s ../outside/o.txt "$t/link_foo.txt"
  ln -s ../outside "$t/linkdir"
  printf 'keep me\n' >"$PRISTINE/par/keep.txt"
  # Enough new files at once that the flush takes several of them together.
  local d f
  for d in 1 2 3; do
    mkdir -p "$PRISTINE/many/d$d"
    for f in $(seq 1 20); do printf 'foo %s/%s\n' "$d" "$f" >"$PRISTINE/many/d$d/f$f.txt"; done
  done
  (cd "$RUNDIR" && "$QMEND" --buffer-size 4096 --save-par "$PRISTINE/par/s.par") >/dev/null 2>&1 ||
    { echo "cannot save the old parameter file"; exit 1; }
}

restore() {
  chmod -R u+rwx "$W" 2>/dev/null
  rm -rf "$W"
  cp -a "$PRISTINE" "$W"
}

# set_operation OP: ARGS for qmend, CHANGING (the one path, with what lies below it, that the
# operation may change), RENAMES (1 when entries change names, not contents), INCOMPLETE_EXIT
# (what an unfinished run must exit with: 2, or for the wipe, which reports "not all wiped" with 1,
# and the parameter file anything but 0).
set_operation() {
  OPERATION=$1
  RENAMES=0
  CHANGING=tree
  INCOMPLETE_EXIT=2
  case $1 in
    content) ARGS=(--format report -j 1 -r bar --yes foo "$W/tree") ;;
    # The same on four content workers: what they write is flushed and placed by the run's thread.
    content-jobs) ARGS=(--format report -j 4 -r bar --yes foo "$W/tree") ;;
    # One file alone is rewritten on the run's own thread, flushed on its own.
    content-one) ARGS=(--format report -j 1 -r bar --yes foo "$W/tree/foo_a.txt") ;;
    # Sixty files on four workers, whose new files are flushed in groups (inject_group_flush).
    content-many) ARGS=(--format report -j 4 -r bar --yes foo "$W/many"); CHANGING=many ;;
    names) ARGS=(--format report --names -r bar --yes foo "$W/tree"); RENAMES=1 ;;
    dirs) ARGS=(--format report --dirs -r bar --yes foo "$W/tree"); RENAMES=1 ;;
    wipe) ARGS=(--wipe --yes "$W/tree"); INCOMPLETE_EXIT=non-zero ;;
    savepar) ARGS=(--buffer-size 8192 --save-par "$W/par/s.par"); CHANGING=par/s.par; INCOMPLETE_EXIT=non-zero ;;
  esac
}

changing() { [[ $1 == "$CHANGING" || $1 == "$CHANGING"/* ]]; }

# qmend walks folders on as many threads as it has cores, and strace counts calls per thread:
# the ordinal of a call a worker thread makes would also hit the main thread's call of that
# number, perhaps the loader's before main. Bound to one core, qmend walks on its own thread, as
# in the clean run the faults are chosen from.
ONE_CORE=()
if command -v taskset >/dev/null; then
  core=$(taskset -pc $$ 2>/dev/null | sed -nE 's/.*: *([0-9]+).*/\1/p')
  [[ -n $core ]] && ONE_CORE=(taskset -c "$core")
fi

# run_qmend [STRACE ARGS...]: runs qmend on the work folder; STATUS gets its exit status. The
# timeout turns a run that an error sends into an endless loop into a failure of its own.
run_qmend() {
  (cd "$RUNDIR" && timeout -k 5 30 "${ONE_CORE[@]}" "$@" "$QMEND" "${ARGS[@]}" </dev/null >"$LOGS/out" 2>"$LOGS/err")
  STATUS=$?
}

# learn_renames: from the clean run, REV maps "old parent/new name" to the old path of every
# entry that was renamed (the old parent, since canonicalizing goes top-down through old paths).
learn_renames() {
  REV=()
  ((RENAMES)) || return 0
  local -A newpath=()
  local p parent base np renamed
  while IFS= read -r p; do
    parent=""
    [[ $p == */* ]] && parent=${p%/*}
    base=${p##*/}
    np=${parent:+${newpath[$parent]}/}
    renamed=${base//foo/bar}
    if [[ $renamed != "$base" && -v NEW[$np$renamed] ]]; then
      newpath[$p]=$np$renamed
      REV[${parent:+$parent/}$renamed]=$p
    else
      newpath[$p]=$np$base
    fi
  done < <(sorted_keys OLD)
}

# prepare OP: the clean run, traced with file descriptors shown as paths. It gives the expected
# new state NEW and, per syscall, the ordinals of the calls that touch the work folder.
prepare() {
  set_operation "$1"
  restore
  snapshot "$W" OLD
  run_qmend strace -f -y -o "$LOGS/trace"
  CLEAN_STATUS=$STATUS
  snapshot "$W" NEW
  learn_renames
  # A rewritten file is wholly new when it holds the replacement of its old bytes, also where the
  # clean run left it old (the second name of a hard-linked file is not rewritten again).
  declare -gA ALT=()
  if [[ $OPERATION == content* ]]; then
    local c d
    for c in "${!OLD[@]}"; do
      d=${OLD[$c]}
      [[ $d == f\ * ]] || continue
      ALT[$c]="${d% *} $(perl -pe 's/foo/bar/g' "$PRISTINE/$c" | sha256sum | cut -d' ' -f1)"
    done
  fi
  declare -gA ORDINALS=()
  ordinals_of "$LOGS/trace" ORDINALS
}

# ordinals_of TRACE MAPNAME: per syscall, the ordinals of the calls in TRACE (strace -f -y) that
# touch the work folder. strace counts each syscall's calls per thread, so they are counted so
# here too; an ordinal met in several threads is injected once, and then hits each of them.
ordinals_of() {
  local -n _ords=$2
  local name n
  while read -r name n; do
    [[ " ${_ords[$name]-} " == *" $n "* ]] || _ords[$name]+="$n "
  done < <(awk -v w="$W" '
      {
        tid = $1
        sub(/^[0-9]+ +/, "")
      }
      /^[a-z0-9_]+\(/ {
        name = substr($0, 1, index($0, "(") - 1)
        n = ++count[tid, name]
        # A descriptor shown as <path> or a path argument "path": data that merely mentions
        # the folder (the report written to standard output) does not count.
        if (index($0, "<" w "/") || index($0, "<" w ">") || index($0, "\"" w "/") || index($0, "\"" w "\"")) print name, n
      }' "$1" | sort -k1,1 -k2,2n)
}

# spread LIST: at most CAP of the ordinals, evenly spaced, the first and the last included.
spread() {
  local -a all=($1)
  local count=${#all[@]} i
  if ((count <= CAP)); then
    echo "${all[*]}"
    return
  fi
  local -a picked=()
  for ((i = 0; i < CAP; i++)); do picked+=("${all[i * (count - 1) / (CAP - 1)]}"); done
  echo "${picked[*]}"
}

# brief DESCRIPTION: the description with its hash cut short, for messages.
brief() { sed -E "s/([0-9a-f]{12})[0-9a-f]{52}/\1/" <<<"$1"; }

# check_state: PROBLEMS gets one "category: detail" per fault in the work folder as ACT shows it
# against OLD and NEW; DONE is 1 when the changing part is exactly the expected new state.
check_state() {
  PROBLEMS=()
  local -A canon=()
  local -a extras=() dups=()
  canonicalize ACT OLD REV canon extras dups
  local q c
  for q in "${extras[@]}"; do PROBLEMS+=("$(describe_extra "$q"): $q"); done
  for c in "${dups[@]}"; do PROBLEMS+=("entry present twice: $c"); done

  local -A all=()
  for c in "${!OLD[@]}" "${!NEW[@]}" "${!canon[@]}"; do all[$c]=1; done
  local a o n
  for c in $(sorted_keys all); do
    a=${canon[$c]-absent}
    o=${OLD[$c]-absent}
    if ((RENAMES)); then n=$o; else n=${NEW[$c]-absent}; fi
    if ! changing "$c"; then
      [[ $a == "$o" ]] || PROBLEMS+=("outside the tree changed: $c ($(brief "$o") -> $(brief "$a"))")
    elif [[ $a != "$o" && $a != "$n" && $a != "${ALT[$c]-none}" ]]; then
      if [[ $OPERATION == wipe && $a == f\ * && ${a% *} == "${o% *}" ]]; then
        # The wipe overwrites in place before it removes: when the removal then fails, the file
        # stays under its own name with its content destroyed. That is the one state between
        # old and gone; the exit status must then say the wipe was not done.
        :
      elif [[ $a == absent ]]; then
        # Below a lost folder everything is lost with it: the folder is the one to name.
        [[ $c == */* && -v OLD[${c%/*}] && ! -v canon[${c%/*}] ]] || PROBLEMS+=("entry lost: $c")
      else
        PROBLEMS+=("neither old nor new: $c")
      fi
    fi
  done

  SAME=1
  for c in "${!ACT[@]}" "${!OLD[@]}"; do
    [[ ${ACT[$c]-absent} == "${OLD[$c]-absent}" ]] || { SAME=0; break; }
  done

  DONE=1
  local -A both=()
  for c in "${!ACT[@]}" "${!NEW[@]}"; do changing "$c" && both[$c]=1; done
  for c in "${!both[@]}"; do
    [[ ${ACT[$c]-absent} == "${NEW[$c]-absent}" ]] || { DONE=0; break; }
  done
}

# check_status: an incomplete run on the tree must end with 2 (an error); a wipe or a parameter
# file that was not wholly done must at least not end with 0. A crash or a hang is never right.
check_status() {
  if ((STATUS == 127)) && grep -q "error while loading shared libraries" "$LOGS/err"; then
    # strace counts calls per thread: an ordinal taken from a worker is also the main thread's
    # call of that number, which may be one of the loader's, before qmend runs at all. Such a
    # case proves nothing, but nothing may have changed either.
    ((SAME)) || PROBLEMS+=("changed though it never started")
  elif ((STATUS >= 124)); then
    PROBLEMS+=("crashed or hung: exit status $STATUS")
  elif ((!DONE)) && { [[ $INCOMPLETE_EXIT == 2 ]] && ((STATUS != 2)) || ((STATUS == 0)); }; then
    PROBLEMS+=("exit status $STATUS though the run did not complete")
  fi
}

declare -A CATEGORY_COUNT=()
FAILED_CASES=0
TOTAL_CASES=0

# report_case LABEL: prints the case's problems on one line and counts their categories.
report_case() {
  ((TOTAL_CASES++))
  ((${#PROBLEMS[@]})) || return 0
  ((FAILED_CASES++))
  local joined p
  joined=$(printf '%s; ' "${PROBLEMS[@]}")
  echo "FAIL $1 (exit $STATUS): ${joined%; }"
  local -A seen=()
  for p in "${PROBLEMS[@]}"; do
    local key="${1%% *} | ${p%%:*}"
    [[ -v seen[$key] ]] && continue
    seen[$key]=1
    CATEGORY_COUNT[$key]=$((${CATEGORY_COUNT[$key]-0} + 1))
  done
}

# flushed_only_a_discarded_content: whether the injected flush was of an unnamed new content in a
# folder where the report says a file was "already processed". Two names of one inode are searched
# and written by two workers at once; the second, at its turn, is found already processed and its
# new content is dropped unplaced, though the flusher may have flushed it first. That flush's
# error belongs to nothing the run keeps (check_state has found the tree as the clean run left it).
flushed_only_a_discarded_content() {
  local injected item
  injected=$(grep "(INJECTED)" "$LOGS/trace" | sed -nE 's/.*sync\([0-9]+<([^>]*)\/#[0-9]+>\(deleted\)\).*/\1/p')
  [[ -n $injected && $(grep -c "(INJECTED)" "$LOGS/trace") == 1 ]] || return 1
  while IFS= read -r item; do
    [[ ${item%/*} == "$injected" ]] && return 0
  done < <(grep -B1 "^  already processed$" "$LOGS/out" | grep -v "^  already processed$\|^--$")
  return 1
}

# inject_all OP: one run per syscall, errno and chosen ordinal.
inject_all() {
  local op=$1 sc errnos e n
  for sc in $WRITE_CALLS $READ_CALLS; do
    [[ -v ORDINALS[$sc] ]] || continue
    if [[ " $WRITE_CALLS " == *[[:space:]]$sc[[:space:]]* ]]; then errnos=$WRITE_ERRNOS; else errnos=$READ_ERRNOS; fi
    local extra=EXTRA_ERRNOS_$sc
    errnos+=" ${!extra-}"
    for e in $errnos; do
      for n in $(spread "${ORDINALS[$sc]}"); do
        restore
        run_qmend strace -f -y "${SECCOMP[@]}" -o "$LOGS/trace" -e trace="$sc" -e inject="$sc:error=$e:when=$n"
        snapshot "$W" ACT
        check_state
        check_status
        # A flush that failed leaves the tree looking done, but a crash may still lose what it
        # should have made durable (a folder's renames, a new content): never a success. (The
        # ordinal may be missed: the flushes of new files grouped otherwise than in the clean run.)
        if [[ $sc == fsync || $sc == fdatasync ]] && ((STATUS == 0)) && grep -q "(INJECTED)" "$LOGS/trace" &&
          ! flushed_only_a_discarded_content; then
          PROBLEMS+=("exit status 0 though a flush failed")
        fi
        report_case "$op $sc $e N=$n"
      done
    done
  done
}

# inject_group_flush OP: the workers' new files are flushed together, by one syncfs, and each by
# its own fsync where that fails. With every syncfs failing the run must still come out as the
# clean run did; with one fsync of that fallback failing too, the file it flushes must stay wholly
# old and the run must end with 2 (check_status), and some such case must have left a file old.
inject_group_flush() {
  local op=$1 n
  [[ -v ORDINALS[syncfs] ]] || { echo "FAIL $op: the clean run flushed no group of new files with syncfs"; ((FAILED_CASES++, TOTAL_CASES++)); return 0; }
  restore
  run_qmend strace -f -y -o "$LOGS/trace" -e inject=syncfs:error=EIO
  snapshot "$W" ACT
  check_state
  check_status
  ((DONE)) || PROBLEMS+=("incomplete though only syncfs failed")
  ((STATUS == CLEAN_STATUS)) || PROBLEMS+=("exit status $STATUS where the clean run had $CLEAN_STATUS")
  grep -q 'syncfs.*= -1 EIO' "$LOGS/trace" || PROBLEMS+=("no syncfs failed")
  report_case "$op syncfs EIO every call"
  local -A fallback=()
  ordinals_of "$LOGS/trace" fallback
  local kept=0
  for n in $(spread "${fallback[fsync]-}"); do
    restore
    run_qmend strace -f "${SECCOMP[@]}" -o /dev/null -e trace=syncfs,fsync -e inject=syncfs:error=EIO \
      -e inject=fsync:error=EIO:when="$n"
    snapshot "$W" ACT
    check_state
    check_status
    ((DONE)) || ((kept++))
    report_case "$op syncfs EIO every call, fsync EIO N=$n"
  done
  if ((kept == 0)); then
    echo "FAIL $op: no failed fsync of the fallback left a file as it was"
    ((FAILED_CASES++, TOTAL_CASES++))
  fi
}

# inject_journal_flush OP: the undo journal's records are flushed (their manifest's fdatasync)
# before the changed folders; when that fails, the changes are made but their undo may not
# survive a crash, and the run must say so.
inject_journal_flush() {
  restore
  run_qmend strace -f "${SECCOMP[@]}" -o /dev/null -e trace=fdatasync -e inject=fdatasync:error=EIO:when=1
  snapshot "$W" ACT
  check_state
  check_status
  ((STATUS == 2)) || PROBLEMS+=("exit status $STATUS though the journal was not flushed")
  grep -q "^undo journal flush error: $XDG_STATE_HOME/" "$LOGS/out" || PROBLEMS+=("no report line for the journal")
  grep -q "the undo journal could not be flushed to the disk: Input/output error" "$LOGS/err" ||
    PROBLEMS+=("no message for the journal")
  report_case "$1 journal fdatasync EIO"

  # The undo's own flushes: the names are back, but not durably, and the undo says so.
  restore
  run_qmend
  local saved=("${ARGS[@]}")
  ARGS=(--undo --yes)
  run_qmend strace -f "${SECCOMP[@]}" -o /dev/null -e trace=fsync -e inject=fsync:error=EIO
  ARGS=("${saved[@]}")
  PROBLEMS=()
  ((STATUS == 2)) || PROBLEMS+=("undo: exit status $STATUS though its flushes failed")
  grep -q "not flushed to the disk: $W/tree" "$LOGS/out" || PROBLEMS+=("undo: no report line for the folder")
  grep -q "flushes to the disk failed" "$LOGS/err" || PROBLEMS+=("undo: no message")
  report_case "$1 undo fsync EIO"
}

main() {
  make_fixture
  local started=$SECONDS op
  for op in $OPERATIONS; do
    prepare "$op"
    # The clean run is a case of its own: what it gets wrong, every fault case repeats.
    declare -gA ACT=()
    snapshot "$W" ACT
    check_state
    ((DONE)) || PROBLEMS+=("clean run incomplete")
    # The wipe leaves (and reports, with 2) a file that shares its bytes with a name outside the tree.
    ((CLEAN_STATUS <= 1)) || [[ $op == wipe && $CLEAN_STATUS == 2 && -f $W/tree/dir_foo/shared.txt ]] ||
      PROBLEMS+=("clean run ended with exit status $CLEAN_STATUS")
    STATUS=$CLEAN_STATUS
    report_case "$op clean-run"
    local used=""
    for sc in $WRITE_CALLS $READ_CALLS; do
      [[ -v ORDINALS[$sc] ]] && used+=" $sc($(wc -w <<<"${ORDINALS[$sc]}"))"
    done
    echo "== $op: calls touching the tree:$used"
    # The many files are there for the flush of groups; their single faults are the content's.
    if [[ $op == content-many ]]; then inject_group_flush "$op"; else inject_all "$op"; fi
    [[ $op == names ]] && inject_journal_flush "$op"
  done

  echo
  echo "== Summary: $FAILED_CASES of $TOTAL_CASES cases failed ($((SECONDS - started)) s)"
  local key
  while IFS= read -r key; do
    [[ -n $key ]] || continue
    printf '  %-60s %5d cases\n' "$key" "${CATEGORY_COUNT[$key]}"
  done < <(printf "%s\n" "${!CATEGORY_COUNT[@]}" | LC_ALL=C sort)
  ((FAILED_CASES == 0))
}

declare -A OLD=() NEW=() ACT=() REV=() ORDINALS=()
main
