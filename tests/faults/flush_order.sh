#!/usr/bin/env bash
# The order in which a replacing run makes its work durable, read off strace: each new file is
# flushed before it takes its name (on several threads the new files of a batch are flushed
# together, then renamed); the undo journal's records reach the disk before any changed
# folder of the user's is flushed; and every folder that changed is flushed after its last rename,
# also when more folders changed than one flush gathers.
#
# Usage: flush_order.sh QMEND
# Exit: 0 held, 1 failed, 77 strace cannot trace here (skipped).
set -uo pipefail

QMEND=$(realpath "${1:?usage: flush_order.sh QMEND}")
command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }
strace -o /dev/null true 2>/dev/null || { echo "SKIP: strace cannot trace here"; exit 77; }

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
mkdir -p "$SCRATCH/tree" "$SCRATCH/state"
# More changed folders than one flush gathers (64), two changed files in each, one unchanged.
for i in $(seq 1 70); do
  mkdir "$SCRATCH/tree/d$i"
  printf 'a foo\n' > "$SCRATCH/tree/d$i/one"
  printf 'foo b\n' > "$SCRATCH/tree/d$i/two"
done
mkdir "$SCRATCH/tree/quiet" && printf 'nothing\n' > "$SCRATCH/tree/quiet/f"

(cd "$SCRATCH" && XDG_STATE_HOME="$SCRATCH/state" strace -f -y -qq -o trace \
  -e trace=fsync,fdatasync,renameat2,renameat,rename "$QMEND" --yes -r bar foo tree >/dev/null 2>err) || {
  echo "FAIL: the run itself failed"; cat "$SCRATCH/err"; exit 1; }

perl -e '
  my ($tree, $state) = @ARGV;
  my (%lastRename, %flushedAt, $firstUserFlush, $lastJournalSync, @bad);
  my $n = 0;
  my (%flushedIn, %pending);
  while (<STDIN>) {
    $n++;
    # A new file (unnamed: "DIR/#INODE (deleted)") counts as flushed in its folder once its fsync
    # has returned; on several threads the call and its return may be apart.
    if (/^(\d+)\s+fsync\(\d+<(\/[^>]*)\/#\d+>(?:\(deleted\))?(.*)/) {
      my ($tid, $dir, $rest) = ($1, $2, $3);
      if ($rest =~ /<unfinished \.\.\.>/) { $pending{$tid} = $dir; } elsif ($rest =~ /= 0$/) { $flushedIn{$dir}++; }
      next;
    }
    if (/^(\d+)\s+<\.\.\. fsync resumed>.*= 0$/ && exists $pending{$1}) { $flushedIn{delete $pending{$1}}++; next; }
    if (/^\d+\s+rename\w*\(\d+<([^>]+)>, "([^"]+)", \d+<[^>]+>, "([^"]+)"/) {
      my ($dir, $to) = ($1, $3);
      next if index($dir, $tree) != 0;
      # Each rename over a file takes one new file of its folder that was flushed before it.
      push @bad, "line $n: a file took its name before its new content was flushed" unless ($flushedIn{$dir} // 0) > 0;
      $flushedIn{$dir}-- if $flushedIn{$dir};
      $lastRename{$dir} = $n;
      next;
    }
    # A folder or journal flush counts from its call: it follows the rename on the run thread,
    # though strace may print its return later, after a call of another thread.
    if (/^\d+\s+f(?:data)?sync\(\d+<([^>]+)>(?:\)| <unfinished)/) {
      my $p = $1;
      if (index($p, $state) == 0) { $lastJournalSync = $n; next; }
      if (index($p, $tree) == 0 && exists $lastRename{$p}) {
        $firstUserFlush //= $n;
        push @bad, "$p: flushed before the journal reached the disk" unless defined $lastJournalSync && $lastJournalSync < $n;
        $flushedAt{$p} = $n;
      }
    }
  }
  for my $dir (sort keys %lastRename) {
    push @bad, "$dir: never flushed after its last rename" unless ($flushedAt{$dir} // 0) > $lastRename{$dir};
  }
  push @bad, "no rename seen" unless %lastRename;
  printf "%d changed folders, each flushed after its renames\n", scalar keys %lastRename unless @bad;
  print "FAIL: $_\n" for @bad;
  exit(@bad ? 1 : 0);
' "$SCRATCH/tree" "$SCRATCH/state" < "$SCRATCH/trace"
