# Shared by the fault-injection and crash scripts: tree snapshots and the checks that every
# entry is wholly old or wholly new under its own name. Sourced, never run.
#
# A snapshot maps a path relative to the work folder to a one-line description:
#   f MODE OWNER SHA256   regular file
#   l TARGET              symbolic link (the link itself, never what it names)
#   d MODE OWNER          folder
#   o TYPE MODE           anything else
# Two entries are "the same" when their descriptions are equal, so a changed mode or owner counts
# as a change just as changed bytes do.

# snapshot ROOT MAPNAME: fills the associative array MAPNAME with ROOT's entries.
snapshot() {
  local root=$1
  local -n _map=$2
  _map=()
  local -A hash=()
  local h p
  while read -r h p; do
    hash[${p#./}]=$h
  done < <(cd "$root" && find . -type f -print0 | xargs -0 -r sha256sum)
  local type mode owner path target
  while IFS=$'\t' read -r type mode owner path target; do
    case $type in
      f) _map[$path]="f $mode $owner ${hash[$path]-unreadable}" ;;
      l) _map[$path]="l $target" ;;
      d) _map[$path]="d $mode $owner" ;;
      *) _map[$path]="o $type $mode" ;;
    esac
  done < <(find "$root" -mindepth 1 -printf '%y\t%m\t%U:%G\t%P\t%l\n')
}

# sorted_keys MAPNAME: the map's paths, parents before their children.
sorted_keys() {
  local -n _m=$1
  ((${#_m[@]})) && printf "%s\n" "${!_m[@]}" | LC_ALL=C sort
}

# Leftovers of the write path that must never survive a run that was allowed to finish:
# the temporary copy, and the probe name a file is given for a moment to see that it can be renamed.
is_temp_name() { [[ ${1##*/} == quillmendtmp*.vek ]]; }
is_probe_name() { [[ ${1##*/} =~ [AB]{10}$ ]]; }

# describe_extra PATH: a short category for an entry that is neither old nor expected.
describe_extra() {
  if is_temp_name "$1"; then echo "temporary file left"
  elif is_probe_name "$1"; then echo "probe name left"
  else echo "unexpected entry"
  fi
}

# canonicalize ACTUAL OLD REV CANON EXTRAS DUPS
# Maps each entry of ACTUAL back to the old path it stands for: its own path when the old tree
# has it, or the old path whose renamed name it bears (REV: "parent/newname" -> old path, keyed
# by the old parent). CANON gets old path -> description; EXTRAS the actual paths that stand for
# nothing old; DUPS the old paths that turned up more than once. An extra folder's contents are
# not listed again: the folder itself is the fault.
canonicalize() {
  local -n _act=$1 _old=$2 _rev=$3 _canon=$4 _extras=$5 _dups=$6
  _canon=()
  _extras=()
  _dups=()
  local -A of=()
  local q parent c
  while IFS= read -r q; do
    [[ -n $q ]] || continue
    c=""
    if [[ $q == */* ]]; then
      parent=${q%/*}
      [[ -v of[$parent] ]] || continue
      c=${of[$parent]}/
    fi
    c+=${q##*/}
    if [[ ! -v _old[$c] ]]; then
      if [[ -v _rev[$c] ]]; then
        c=${_rev[$c]}
      else
        _extras+=("$q")
        continue
      fi
    fi
    [[ -v _canon[$c] ]] && _dups+=("$c")
    _canon[$c]=${_act[$q]}
    of[$q]=$c
  done < <(sorted_keys _act)
}
