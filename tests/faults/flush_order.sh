#!/usr/bin/env bash
# The order in which a replacing run makes its work durable, read off strace: each new file is
# flushed before it takes its name, by its own fsync or by a syncfs that began after its last
# write and metadata change had returned (the workers' new files are flushed together, then
# renamed by the run's thread); the undo journal's records reach the disk before any changed
# folder of the user's is flushed (by its own fsync, or by a syncfs called on one of them); and
# every folder that changed is flushed after its last rename, also when more folders changed
# than one flush gathers; and the journal's folder, which holds the only link left to each old
# content, is flushed after the links of every file renamed so far and before a folder of the
# user's (the workers link old contents as they seal the new ones, so a link for a file not yet
# renamed may come later). On one worker and on all cores.
#
# Usage: flush_order.sh QMEND
# Exit: 0 held, 1 failed, 77 strace cannot trace here (skipped).
set -uo pipefail

QMEND=$(realpath "${1:?usage: flush_order.sh QMEND}")
command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }
strace -o /dev/null true 2>/dev/null || { echo "SKIP: strace cannot trace here"; exit 77; }

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
mkdir -p "$SCRATCH/pristine"
# More changed folders than one flush gathers (64), two changed files in each, one unchanged.
for i in $(seq 1 70); do
  mkdir "$SCRATCH/pristine/d$i"
  printf 'a foo\n' > "$SCRATCH/pristine/d$i/one"
  printf 'foo b\n' > "$SCRATCH/pristine/d$i/two"
done
mkdir "$SCRATCH/pristine/quiet" && printf 'nothing\n' > "$SCRATCH/pristine/quiet/f"

check_trace() {
  perl -e '
  my ($tree, $state) = @ARGV;
  my (%lastRename, %flushedAt, $firstUserFlush, $lastJournalSync, @bad);
  # The journal folder that takes the links to old contents, where (line) the last one returned,
  # the last one that returned before a rename of the tree, and where the last flush of that
  # folder began.
  my ($keptIn, $keptAt, $keptBeforeRename, $keptSyncAt);
  my $n = 0;
  # A new file is unnamed until its link: "DIR/#INODE" is its key. lastChange: the line where its
  # last write or metadata change returned; flushed: the line where a flush that covers it
  # returned; fdKey: what each descriptor number last named; named: "DIR/NAME" -> key, from the link.
  my (%lastChange, %flushed, %fdKey, %named, %pending);
  my $temp = qr{(\d+)<([^>]*/#\d+)>\(deleted\)};
  sub finish {
    my ($call, $ret, $at) = @_;
    my ($name, $text, $entry) = @$call{qw(name text entry)};
    if ($name =~ /^(?:write|pwrite64|writev|fchmod|fchown|fsetxattr|fremovexattr|ftruncate|fallocate)$/ && $text =~ /^\w+\($temp/) {
      $fdKey{$1} = $2;
      $lastChange{$2} = $at;
    } elsif ($name =~ /^f(?:data)?sync$/ && $text =~ /^\w+\($temp/) {
      # Its own flush covers what returned before it began.
      $fdKey{$1} = $2;
      $flushed{$2} //= $at if $ret == 0 && ($lastChange{$2} // 0) < $entry;
    } elsif ($name =~ /^f(?:data)?sync$/ && $text =~ /^\w+\(\d+<([^>]+)>/) {
      # A folder or journal flush counts from its call: it follows the rename on the run thread,
      # though strace may print its return later, after a call of another thread.
      my $p = $1;
      if (index($p, $state) == 0) {
        $lastJournalSync = $entry;
        $keptSyncAt = $entry if defined $keptIn && $p eq $keptIn;
        return;
      }
      if (index($p, $tree) == 0 && exists $lastRename{$p}) {
        $firstUserFlush //= $entry;
        push @bad, "$p: flushed before the journal reached the disk" unless defined $lastJournalSync && $lastJournalSync < $entry;
        push @bad, "$p: flushed before the journal folder ($keptIn) after the kept contents of its renamed files"
          unless keptFlushed();
        $flushedAt{$p} = $entry;
      }
    } elsif ($name eq "syncfs") {
      # Every new file whose last change returned before the call began (all of them are on the
      # one file system of the scratch folder); called on a folder of the tree, it is the flush of
      # the changed folders, each renamed in before it began.
      if ($ret == 0) {
        for my $k (keys %lastChange) { $flushed{$k} //= $at if $lastChange{$k} < $entry; }
      }
      if ($text =~ /^syncfs\(\d+<([^>]+)>\)?/ && $1 !~ m{/#\d+$} && index($1, $tree) == 0) {
        push @bad, "line $entry: folders flushed before the journal reached the disk" unless defined $lastJournalSync && $lastJournalSync < $entry;
        push @bad, "line $entry: folders flushed before the journal folder after the kept contents of the renamed files"
          unless keptFlushed();
        if ($ret == 0) {
          for my $dir (keys %lastRename) { $flushedAt{$dir} = $entry if $lastRename{$dir} < $entry; }
        }
      }
    } elsif ($name eq "linkat" && $ret == 0 && $text =~ /^linkat\([^,]+, "[^"]*", \d+<([^>]+)>, "[ak]\d+"/ && index($1, $state) == 0) {
      # An old content kept: once its file is renamed, the journal folder holds its only link.
      ($keptIn, $keptAt) = ($1, $at);
    } elsif ($name eq "linkat" && $ret == 0) {
      my ($key, $dir, $as);
      if ($text =~ m{^linkat\(AT_FDCWD<[^>]*>, "/proc/self/fd/(\d+)", \d+<([^>]+)>, "([^"]+)"}) {
        ($key, $dir, $as) = ($fdKey{$1}, $2, $3);
      } elsif ($text =~ /^linkat\($temp, "", \d+<([^>]+)>, "([^"]+)"/) {
        ($key, $dir, $as) = ($2, $3, $4);
      }
      # Beside its file, or in the run folder of the journal, from where it is renamed over it.
      $named{"$dir/$as"} = $key if defined $key && (index($dir, $tree) == 0 || index($dir, $state) == 0);
    } elsif ($name =~ /^rename/ && $ret == 0 && $text =~ /^\w+\(\d+<([^>]+)>, "([^"]+)", \d+<([^>]+)>, "([^"]+)"/) {
      my ($from, $dir) = ("$1/$2", $3);
      return if index($dir, $tree) != 0;
      my $key = delete $named{$from};
      if (!defined $key) {
        push @bad, "line $entry: a rename of $from, which names no new file seen";
      } elsif (!defined $flushed{$key} || $flushed{$key} > $entry) {
        push @bad, "line $entry: $from took its name before its new content was flushed";
      }
      $lastRename{$dir} = $at;
      $keptBeforeRename = $keptAt;
    }
  }
  # Every old content whose file was renamed so far is flushed in the journal folder.
  sub keptFlushed {
    return 1 unless defined $keptBeforeRename;
    return defined $keptSyncAt && $keptBeforeRename < $keptSyncAt;
  }
  while (<STDIN>) {
    $n++;
    my ($tid, $rest) = /^(\d+)\s+(.*)$/ or next;
    if ($rest =~ /^<\.\.\. \w+ resumed>.*= (-?\d+)/) {
      my $call = delete $pending{$tid};
      finish($call, $1, $n) if $call;
      next;
    }
    my ($name) = $rest =~ /^(\w+)\(/ or next;
    my $call = { name => $name, text => $rest, entry => $n };
    if ($rest =~ /<unfinished \.\.\.>$/) { $pending{$tid} = $call; next; }
    my ($ret) = $rest =~ /= (-?\d+)(?: [A-Z]+ \(.*\))?$/ or next;
    finish($call, $ret, $n);
  }
  for my $dir (sort keys %lastRename) {
    push @bad, "$dir: never flushed after its last rename" unless ($flushedAt{$dir} // 0) > $lastRename{$dir};
  }
  push @bad, "no rename seen" unless %lastRename;
  push @bad, "no old content kept in the journal seen" unless defined $keptIn;
  printf "%d changed folders, each flushed after its renames\n", scalar keys %lastRename unless @bad;
  print "FAIL: $_\n" for @bad;
  exit(@bad ? 1 : 0);
  ' "$SCRATCH/tree" "$SCRATCH/state" <"$SCRATCH/trace"
}

failed=0
for jobs in "-j 1" ""; do
  rm -rf "$SCRATCH/tree" "$SCRATCH/state" && cp -a "$SCRATCH/pristine" "$SCRATCH/tree" && mkdir "$SCRATCH/state"
  # shellcheck disable=SC2086 # $jobs is the option and its value, or nothing
  (cd "$SCRATCH" && XDG_STATE_HOME="$SCRATCH/state" strace -f -y -qq -o trace \
    -e trace=fsync,fdatasync,syncfs,renameat2,renameat,rename,linkat,write,pwrite64,writev,fchmod,fchown,fsetxattr,fremovexattr,ftruncate,fallocate \
    "$QMEND" $jobs --yes -r bar foo tree >/dev/null 2>err) || { echo "FAIL (${jobs:-all cores}): the run itself failed"; cat "$SCRATCH/err"; failed=1; continue; }
  echo "== ${jobs:-all cores}:"
  check_trace || failed=1
done
exit $failed
