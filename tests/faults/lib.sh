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

# An awk function for the programs below: s in single quotes, as the shell's eval reads it back.
QUOTED_AWK='function quoted(s) { gsub(/\047/, "\047\\\047\047", s); return "\047" s "\047" }'

# snapshot ROOT MAPNAME: fills the associative array MAPNAME with ROOT's entries. One awk joins
# the hashes to the listing and writes the assignments, quoted, for one eval: a loop of reads in
# the shell took most of a snapshot's time on a tree of a few thousand files.
snapshot() {
  local root=$1
  local -n _map=$2
  _map=()
  local assignments
  assignments=$(cd "$root" && {
    find . -type f -print0 | xargs -0 -r sha256sum | sed 's/^/h\t/'
    find . -mindepth 1 -printf 'e\t%y\t%m\t%U:%G\t%P\t%l\n'
  } | awk -F '\t' '
    '"$QUOTED_AWK"'
    $1 == "h" {
      # "HASH  ./PATH", as a read of two fields would split it
      line = $0
      sub(/^h\t/, "", line)
      h = line; sub(/[ \t].*/, "", h)
      p = line; sub(/^[^ \t]*[ \t]+/, "", p); sub(/[ \t]+$/, "", p); sub(/^\.\//, "", p)
      hash[p] = h
      next
    }
    $1 == "e" {
      type = $2; mode = $3; owner = $4; path = $5; target = $6
      if (type == "f") d = "f " mode " " owner " " ((path in hash) ? hash[path] : "unreadable")
      else if (type == "l") d = "l " target
      else if (type == "d") d = "d " mode " " owner
      else d = "o " type " " mode
      printf "_map[%s]=%s\n", quoted(path), quoted(d)
    }')
  eval "$assignments"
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
  # One awk walks the entries, parents first; the shell only hands the maps over (printf repeats
  # its format for every key, and a map's keys and values come in the same order) and evals the
  # result, quoted: a loop in the shell took most of the check's time on a large tree.
  local assignments
  assignments=$(
    {
      ((${#_old[@]})) && printf 'O\t%s\n' "${!_old[@]}"
      ((${#_rev[@]})) && paste <(printf 'R\t%s\n' "${!_rev[@]}") <(printf '%s\n' "${_rev[@]}")
      ((${#_act[@]})) && paste <(printf 'A\t%s\n' "${!_act[@]}") <(printf '%s\n' "${_act[@]}") |
        LC_ALL=C sort -t $'\t' -k2,2
    } | awk -F '\t' '
      '"$QUOTED_AWK"'
      $1 == "O" { old[$2] = 1; next }
      $1 == "R" { rev[$2] = substr($0, length($2) + 4); next }
      $1 == "A" {
        q = $2
        if (q == "") next
        c = ""
        slash = match(q, /\/[^\/]*$/)
        if (slash) {
          parent = substr(q, 1, slash - 1)
          if (!(parent in of)) next
          c = of[parent] "/"
          c = c substr(q, slash + 1)
        } else c = q
        if (!(c in old)) {
          if (c in rev) c = rev[c]
          else { printf "_extras+=(%s)\n", quoted(q); next }
        }
        if (c in canon) printf "_dups+=(%s)\n", quoted(c)
        canon[c] = 1
        printf "_canon[%s]=%s\n", quoted(c), quoted(substr($0, length(q) + 4))
        of[q] = c
      }')
  eval "$assignments"
}
