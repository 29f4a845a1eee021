#!/usr/bin/env bash
# Times qmend against rg -j1 -c, grep -c and perl (search only) and against sed -i -E, perl -pi -e and
# sd (replace all, each on a fresh copy), on a corpus of real text files from this machine and
# on one large file; qmend on all cores also against rg on all cores and sd. Prints seconds, the
# ratio to qmend on one thread and the peak resident memory, then the all-cores ratios.
# The files reach every tool through xargs, so these rows skip the walk and the default output:
# bench/as_called.sh times the tools as users call them (qmend PAT DIR against rg PAT DIR).
#
#   bash bench/run.sh            # corpus under bench/corpus/ (kept for the next run)
#   QM_BENCH_DIR=/tmp/qb bash bench/run.sh
#   QM_BENCH_QUICK=1 ...         # a small corpus, to try the script itself
#   QMEND_BASELINE=/path/to/older/qmend ...   # also times an older build, side by side
#   QM_BENCH_SEARCH_ONLY=1 ...   # only the searches
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
qmend=${QMEND:-$root/build/cli/qmend}
baseline=${QMEND_BASELINE:-}
if [[ ! -x $qmend ]]; then
  QM_BUILD_TYPE=Release bash scripts/build.sh -DQM_BUILD_TESTS=OFF -DQM_BUILD_SHELL=OFF
fi
for tool in rg grep sed perl sd /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (QM_WITH_BENCH=1 bash scripts/setup.sh)"; exit 2; }
done

work=$(realpath -m "${QM_BENCH_DIR:-bench/corpus}")
mkdir -p "$work"
corpus=$work/tree
big=$work/big.txt
quick=${QM_BENCH_QUICK:-0}
limit=$((quick == 1 ? 5000000 : 250000000))
bigSize=$((quick == 1 ? 20000000 : 220000000))

if [[ ! -f $work/list ]]; then
  echo "bench: building the corpus in $work (real text files of this machine)"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  # Names and sizes, in name order, until the limit; the early end of perl is expected.
  set +o pipefail
  find /usr/include /usr/share /usr/lib -type f \
    \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.pm' -o -name '*.pl' -o -name '*.pod' \
       -o -name '*.py' -o -name '*.txt' -o -name '*.rst' -o -name '*.md' -o -name '*.html' -o -name '*.xml' \
       -o -name '*.js' -o -name '*.cmake' -o -name '*.tcc' \) -size -400k -printf '%p\t%s\0' 2>/dev/null |
    sort -z | LIMIT=$limit perl -0 -ne 'chomp; my ($p, $s) = split /\t/; $t += $s; exit if $t > $ENV{LIMIT}; print "$p\0"' |
    xargs -0 cp --parents -t "$corpus"
  set -o pipefail
  (cd "$corpus" && find . -type f -print0 | sort -z) > "$work/list"
  set +o pipefail
  (cd "$corpus" && for _ in 1 2 3 4 5 6 7 8; do xargs -0 -a "$work/list" cat; done 2>/dev/null | head -c "$bigSize") > "$big"
  set -o pipefail
  # A file with a million short matches: the per-match work must stay linear.
  perl -e 'print "ab\n" x 1000000' > "$work/million.txt"
  perl -e 'print "ab\n" x 4000000' > "$work/4million.txt"
fi
files=$(tr -cd '\0' < "$work/list" | wc -c)
echo "bench: corpus $files files, $(du -sm "$corpus" | cut -f1) MB; large file $(($(stat -c %s "$big") / 1048576)) MB"
cat "$big" > /dev/null
(cd "$corpus" && xargs -0 -a "$work/list" cat > /dev/null)

timing=$(mktemp)
# What the runs write goes beside the corpus, never into it: the corpus may be shared.
scratch=$(mktemp -d)
# The undo journal of the timed runs: on the copies' own file system (old contents kept as hard
# links), and on a tmpfs for the rows that measure the copy path. Never the user's state folder.
export XDG_STATE_HOME=$scratch/state
shmState=$(mktemp -d /dev/shm/qm-bench-state.XXXXXX 2>/dev/null || true)
trap 'rm -f "$timing"; rm -rf "$scratch" ${shmState:+"$shmState"}' EXIT
# timed DIR COMMAND...: one run in DIR; its wall time in seconds (to the microsecond: the
# large file's searches take a few hundredths, finer than /usr/bin/time's steps) into $secs and
# its peak resident memory into $kib.
timed() {
  local dir=$1
  shift
  local start=$EPOCHREALTIME end
  (cd "$dir" && /usr/bin/time -o "$timing" -f '%M' "$@" >"$scratch/out.txt" 2>&1) || true
  end=$EPOCHREALTIME
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
  kib=$(tail -n 1 "$timing")
}
# run DIR COMMAND...: best of three runs (warm cache), "seconds peakKiB" into $result
run() {
  local dir=$1
  shift
  local best="" mem=0
  for _ in 1 2 3; do
    timed "$dir" "$@"
    if [[ -z $best ]] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; fi
    ((kib > mem)) && mem=$kib
  done
  result="$best $mem"
}
# A replace run goes on a fresh copy each time (the copy is not timed).
run_fresh() {
  local src=$1
  shift
  local best="" mem=0
  for _ in 1 2; do
    rm -rf "$scratch/copy" "$XDG_STATE_HOME" ${shmState:+"$shmState"/quillmend}
    cp -a "$src" "$scratch/copy"
    # The copy's own 300 MB (and the old copy's removal) reach the disk before the clock starts:
    # a run that flushes would otherwise also pay for writing back what cp left unwritten.
    sync -f "$scratch/copy"
    # And once more: the first leaves the file system's journal to settle what the copy and the
    # removal changed (here, on ext4 mounted with discard, the next syncfs after them took 25 to
    # 28 ms with nothing written since), which a run that flushes would pay in its first flush.
    sync -f "$scratch/copy"
    timed "$scratch/copy" "$@"
    if [[ -z $best ]] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; fi
    ((kib > mem)) && mem=$kib
  done
  result="$best $mem"
}
row() {  # label seconds kib qmendSeconds
  awk -v l="$1" -v s="$2" -v k="$3" -v q="$4" 'BEGIN {
    r = (q > 0) ? s / q : 0; printf "  %-26s %8.3f s   time/qmend %6.2f   peak %7.1f MiB\n", l, s, r, k / 1024 }'
}

# cores ONE ALL PEER PEER_ALL: qmend on all cores against itself on one and against the peer on
# all cores.
cores() {
  awk -v one="$1" -v all="$2" -v peer="$3" -v p="$4" 'BEGIN {
    printf "  (all cores: %.2f times as fast as qmend -j1; qmend / %s %.2f)\n", (all > 0) ? one / all : 0, peer,
      (p > 0) ? all / p : 0 }'
}

list=$work/list
# search TITLE PATTERN [OPTION]: over the corpus, or with QM_BIG=1 over the large file; the
# option (such as -i) goes to every tool.
search() {
  local title=$1 pattern=$2 dir=$corpus
  shift 2
  local files=(xargs -0 -a "$list")
  if [[ ${QM_BIG:-0} == 1 ]]; then dir=$bigDir; files=(); fi
  local tail=()
  [[ ${QM_BIG:-0} == 1 ]] && tail=(big.txt)
  echo
  echo "search only: $title   pattern: $pattern $*"
  run "$dir" "${files[@]}" "$qmend" -j1 -c "$@" -- "$pattern" "${tail[@]}"; read -r q qm <<< "$result"; row "qmend -j1 -c" "$q" "$qm" "$q"
  if [[ -n $baseline ]]; then
    run "$dir" "${files[@]}" "$baseline" -c "$@" -- "$pattern" "${tail[@]}"; read -r s m <<< "$result"
    row "baseline qmend -c" "$s" "$m" "$q"
  fi
  run "$dir" "${files[@]}" rg -j1 -c "$@" -- "$pattern" "${tail[@]}"; read -r s m <<< "$result"; row "rg -j1 -c" "$s" "$m" "$q"
  run "$dir" "${files[@]}" "$qmend" -c "$@" -- "$pattern" "${tail[@]}"; read -r qa m <<< "$result"; row "qmend -c (all cores)" "$qa" "$m" "$q"
  run "$dir" "${files[@]}" rg -c "$@" -- "$pattern" "${tail[@]}"; read -r ra m <<< "$result"; row "rg -c (all cores)" "$ra" "$m" "$q"
  run "$dir" "${files[@]}" grep -c -P "$@" -- "$pattern" "${tail[@]}"; read -r s m <<< "$result"; row "grep -c -P" "$s" "$m" "$q"
  run "$dir" "${files[@]}" grep -c -E "$@" -- "$pattern" "${tail[@]}"; read -r s m <<< "$result"; row "grep -c -E" "$s" "$m" "$q"
  # perl counting each file's matching lines, as -c does; the pattern comes through the
  # environment, so that nothing in it is read as perl code, and -i becomes (?i).
  local fold=""
  [[ " $* " == *" -i "* ]] && fold="(?i)"
  run "$dir" "${files[@]}" env QM_PAT="$fold$pattern" perl -ne \
    'BEGIN { $r = qr/$ENV{QM_PAT}/ } $n++ if /$r/; if (eof) { print "$ARGV:", $n + 0, "\n"; $n = 0 }' \
    "${tail[@]}"; read -r s m <<< "$result"; row "perl -ne (count)" "$s" "$m" "$q"
  cores "$q" "$qa" rg "$ra"
}
# The searches of the prefilter: a literal, groups around an inner literal, a rare regex, a
# literal without regard to case, and an alternation that has no literal in common.
searches() {
  search "$1, literal" "return"
  search "$1, with groups" '\b(\w+)_t\b'
  search "$1, rare regex" '[a-z]+_unlocked\b'
  search "$1, ignoring case" "error" -i
  search "$1, alternation" "(struct|enum) +([a-z_]+)"
}
bigDir=$scratch/bigdir
mkdir -p "$bigDir"
ln -f "$big" "$bigDir/big.txt" 2>/dev/null || cp "$big" "$bigDir/big.txt"
searches corpus
QM_BIG=1 searches "large file"
if [[ ${QM_BENCH_SEARCH_ONLY:-0} == 1 ]]; then
  rm -rf "$bigDir"
  exit 0
fi

pattern='([a-z]+)_t\b'
echo
echo "replace all: corpus   pattern: $pattern -> \${1}_type"
run_fresh "$corpus" xargs -0 -a "$list" "$qmend" -j1 --yes -r '$1_type' -- "$pattern"; read -r q qm <<< "$result"
row "qmend -j1 --yes" "$q" "$qm" "$q"
run_fresh "$corpus" xargs -0 -a "$list" "$qmend" -j1 --yes --no-fsync -r '$1_type' -- "$pattern"; read -r nf m <<< "$result"
row "qmend -j1 --yes --no-fsync" "$nf" "$m" "$q"
# journal_cost WITH WITHOUT COPYING: the undo journal's share of a replace-all run, with the old
# contents kept as hard links (the journal on the same file system) and as copies (on a tmpfs).
journal_cost() {
  awk -v q="$1" -v n="$2" -v c="$3" 'BEGIN {
    printf "  undo journal: hard links %+.1f %% of the run without one", (n > 0 ? (q - n) / n * 100 : 0)
    if (c != "") printf ", copies to a tmpfs %+.1f %%", (n > 0 ? (c - n) / n * 100 : 0)
    printf "\n" }'
}
run_fresh "$corpus" xargs -0 -a "$list" "$qmend" -j1 --yes --no-undo -r '$1_type' -- "$pattern"; read -r n m <<< "$result"
row "qmend -j1 --yes --no-undo" "$n" "$m" "$q"
c=""
if [[ -n $shmState ]]; then
  run_fresh "$corpus" env XDG_STATE_HOME="$shmState" xargs -0 -a "$list" "$qmend" -j1 --yes -r '$1_type' -- "$pattern"
  read -r c m <<< "$result"
  row "qmend -j1 --yes, journal on tmpfs" "$c" "$m" "$q"
fi
journal_cost "$q" "$n" "$c"
run_fresh "$corpus" xargs -0 -a "$list" "$qmend" --yes -r '$1_type' -- "$pattern"; read -r qa m <<< "$result"
row "qmend --yes (all cores)" "$qa" "$m" "$q"
run_fresh "$corpus" xargs -0 -a "$list" "$qmend" --yes --no-fsync -r '$1_type' -- "$pattern"; read -r qn m <<< "$result"
row "qmend --yes --no-fsync (all cores)" "$qn" "$m" "$q"
# The flush's price: every new content on the disk before it replaces its original.
awk -v one="$q" -v s="$nf" -v a="$qa" -v n="$qn" 'BEGIN {
  printf "  (with the flush / --no-fsync: %.2f on one thread, %.2f on all cores; at most 1.30)\n",
         (s > 0) ? one / s : 0, (n > 0) ? a / n : 0 }'
if [[ -n $baseline ]]; then
  run_fresh "$corpus" xargs -0 -a "$list" "$baseline" --yes -r '$1_type' -- "$pattern"; read -r s m <<< "$result"
  row "baseline qmend --yes" "$s" "$m" "$q"
fi
run_fresh "$corpus" xargs -0 -a "$list" sed -i -E 's/([a-z]+)_t\b/\1_type/g'; read -r s m <<< "$result"
row "sed -i -E" "$s" "$m" "$q"
run_fresh "$corpus" xargs -0 -a "$list" perl -pi -e 's/([a-z]+)_t\b/${1}_type/g'; read -r s m <<< "$result"
row "perl -pi -e" "$s" "$m" "$q"
run_fresh "$corpus" xargs -0 -a "$list" sd -- "$pattern" '${1}_type'; read -r sa m <<< "$result"
row "sd" "$sa" "$m" "$q"
cores "$q" "$qa" sd "$sa"
# A dry run reads as a search does and prints the diff of what the run above would change: it
# should cost at most a search of the same pattern plus 20 %.
run "$corpus" xargs -0 -a "$list" "$qmend" -- "$pattern"; read -r sq sm <<< "$result"
row "qmend (search only)" "$sq" "$sm" "$q"
run "$corpus" xargs -0 -a "$list" "$qmend" --dry-run -r '$1_type' -- "$pattern"; read -r d dm <<< "$result"
row "qmend --dry-run" "$d" "$dm" "$q"
awk -v d="$d" -v s="$sq" 'BEGIN { printf "  (dry run / search only: %.2f; at most 1.20)\n", (s > 0) ? d / s : 0 }'
# The same work must give the same files.
rm -rf "$scratch/copy" "$scratch/copy2"
cp -a "$corpus" "$scratch/copy" && cp -a "$corpus" "$scratch/copy2"
(cd "$scratch/copy" && xargs -0 -a "$list" "$qmend" --yes --no-fsync --no-undo -r '$1_type' -- "$pattern" >/dev/null) || true
(cd "$scratch/copy2" && xargs -0 -a "$list" perl -pi -e 's/([a-z]+)_t\b/${1}_type/g') || true
if diff -rq "$scratch/copy" "$scratch/copy2" >/dev/null; then echo "  (qmend and perl give the same files)"; else echo "  WARNING: qmend and perl differ"; fi
rm -rf "$scratch/copy" "$scratch/copy2"

echo
echo "replace all: large file   pattern: $pattern -> \${1}_type"
run_fresh "$bigDir" "$qmend" -j1 --yes -r '$1_type' -- "$pattern" big.txt; read -r q qm <<< "$result"
row "qmend -j1 --yes" "$q" "$qm" "$q"
run_fresh "$bigDir" "$qmend" -j1 --yes --no-fsync -r '$1_type' -- "$pattern" big.txt; read -r s m <<< "$result"
row "qmend -j1 --yes --no-fsync" "$s" "$m" "$q"
run_fresh "$bigDir" "$qmend" -j1 --yes --no-undo -r '$1_type' -- "$pattern" big.txt; read -r n m <<< "$result"
row "qmend -j1 --yes --no-undo" "$n" "$m" "$q"
c=""
if [[ -n $shmState ]]; then
  run_fresh "$bigDir" env XDG_STATE_HOME="$shmState" "$qmend" -j1 --yes -r '$1_type' -- "$pattern" big.txt
  read -r c m <<< "$result"
  row "qmend -j1 --yes, journal on tmpfs" "$c" "$m" "$q"
fi
journal_cost "$q" "$n" "$c"
if [[ -n $baseline ]]; then
  run_fresh "$bigDir" "$baseline" --yes -r '$1_type' -- "$pattern" big.txt; read -r s m <<< "$result"
  row "baseline qmend --yes" "$s" "$m" "$q"
fi
run_fresh "$bigDir" sed -i -E 's/([a-z]+)_t\b/\1_type/g' big.txt; read -r s m <<< "$result"
row "sed -i -E" "$s" "$m" "$q"
run_fresh "$bigDir" perl -pi -e 's/([a-z]+)_t\b/${1}_type/g' big.txt; read -r s m <<< "$result"
row "perl -pi -e" "$s" "$m" "$q"
run_fresh "$bigDir" sd -- "$pattern" '${1}_type' big.txt; read -r s m <<< "$result"
row "sd" "$s" "$m" "$q"
run "$bigDir" "$qmend" -- "$pattern" big.txt; read -r sq sm <<< "$result"
row "qmend (search only)" "$sq" "$sm" "$q"
run "$bigDir" "$qmend" --dry-run -r '$1_type' -- "$pattern" big.txt; read -r d dm <<< "$result"
row "qmend --dry-run" "$d" "$dm" "$q"
awk -v d="$d" -v s="$sq" 'BEGIN { printf "  (dry run / search only: %.2f; at most 1.20)\n", (s > 0) ? d / s : 0 }'
rm -rf "$bigDir" "$scratch/copy"

echo
echo "linearity: replace every 'ab' in 1 million and in 4 million lines"
mdir=$scratch/mdir
mkdir -p "$mdir"
cp "$work/million.txt" "$mdir/m.txt"
run_fresh "$mdir" "$qmend" --yes --no-fsync -r 'x' -- ab m.txt; read -r one m1 <<< "$result"
cp "$work/4million.txt" "$mdir/m.txt"
run_fresh "$mdir" "$qmend" --yes --no-fsync -r 'x' -- ab m.txt; read -r four m4 <<< "$result"
awk -v a="$one" -v b="$four" 'BEGIN { printf "  1M: %.2f s, 4M: %.2f s, ratio %.2f (4 is linear)\n", a, b, (a > 0 ? b / a : 0) }'
# The same without a line end anywhere: matches side by side on one line longer than the buffer.
echo "linearity: replace every 'a' of one line of 1 million and of 4 million"
perl -e 'print "a" x 1000000' > "$mdir/one.txt"
run_fresh "$mdir" "$qmend" --yes --no-fsync -r 'x' -- a one.txt; read -r one m1 <<< "$result"
perl -e 'print "a" x 4000000' > "$mdir/one.txt"
run_fresh "$mdir" "$qmend" --yes --no-fsync -r 'x' -- a one.txt; read -r four m4 <<< "$result"
awk -v a="$one" -v b="$four" 'BEGIN { printf "  1M: %.2f s, 4M: %.2f s, ratio %.2f (4 is linear)\n", a, b, (a > 0 ? b / a : 0) }'
rm -rf "$mdir" "$scratch/copy"
