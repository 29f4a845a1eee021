#!/usr/bin/env bash
# A large file searched in parts on several workers, under faults read off and injected by
# strace:
#   - a read error in any part is the file's failure: exit status 2 and the cause on standard
#     error, never a count that looks complete with status 0;
#   - a part that finds another file under the name than the first part found (the file was
#     replaced meanwhile) is not taken: the run's own thread searches the rest of the file from
#     where the parts before it stopped, and the output is what one thread gives.
#
# Usage: parts_faults.sh QMEND
# Exit: 0 held, 1 failed, 77 strace cannot trace or inject here (skipped).
set -uo pipefail

QMEND=$(realpath "${1:?usage: parts_faults.sh QMEND}")
command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }
strace -f -o /dev/null -e inject=getpid:error=EIO:when=1 true 2>/dev/null ||
  { echo "SKIP: strace cannot inject faults here"; exit 77; }

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
cd "$SCRATCH" || exit 1
# 2 MB of short lines with a match on most: with a 1 KiB buffer it is shared out in eight parts.
perl -e 'srand(5); my @w = ("cat ", "dog ", "concat ", "x\n", "cats\n"); print $w[int rand 5] for 1..300000' > big.txt
failed=0

# Read errors: the n-th read of the file on each thread fails, in the first part and in the
# others; with the count, and with grep's lines, which each part makes itself.
for format in --count -n; do
  for n in 2 7 40; do
    strace -f -qq -o /dev/null -P big.txt -e trace=read -e inject=read:error=EIO:when=$n \
      "$QMEND" -j 8 --buffer-size 1024 "$format" cat big.txt > out 2> err
    status=$?
    if [[ $status != 2 ]] || ! grep -q "Input/output error" err; then
      echo "FAIL: $format, read $n failing: exit $status (2 expected), standard error:"; cat err
      failed=1
    fi
  done
done

# The file is replaced by a copy of itself while the first part holds it open: every open of it
# is held for a second after it returned, and the copy takes the name once the first part's open
# has returned; the later parts then open the copy. With the count, and with grep's lines, which
# the later parts make themselves (the run's thread then goes on from the first part's lines).
replaced_meanwhile() {
  "$QMEND" -j 1 --buffer-size 1024 "$@" big.txt > clean.out ||
    { echo "FAIL: the clean run $* failed"; failed=1; return; }
  strace -f -qq -o trace -P big.txt -e trace=openat,open -e inject=openat:delay_exit=1000000 \
    "$QMEND" -j 8 --buffer-size 1024 "$@" big.txt > out 2> err &
  local tracer=$! swapped=0 status pid=""
  for _ in $(seq 1 400); do
    pid=$(pgrep -P "$tracer" | head -n 1)
    if [[ -n $pid ]] && ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "$SCRATCH/big.txt"; then
      cp big.txt big.new && mv big.new big.txt && swapped=1
      break
    fi
    sleep 0.01
  done
  wait "$tracer"
  status=$?
  if ((swapped == 0)); then
    echo "FAIL: $*: the file was never seen open"; failed=1
  elif [[ $status != 0 ]] || ! cmp -s clean.out out; then
    echo "FAIL: $*: after the replacement: exit $status, output:"; head -n 20 out err
    failed=1
  else
    # The run's own thread (the process's first, whose id is the process's) opened the file: it
    # searched the rest itself.
    if ! awk -v m="$pid" '$1 == m && /big\.txt/' trace | grep -q open; then
      echo "FAIL: $*: the rest of the file was not searched again by the run's thread"; failed=1
    fi
  fi
}
replaced_meanwhile --count cat
replaced_meanwhile -n 'c.t'
((failed == 0)) && echo "parts under faults: held"
exit $failed
