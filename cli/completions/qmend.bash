# bash completion for qmend
_qmend() {
  local cur prev
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    --format) COMPREPLY=($(compgen -W 'report grep count json' -- "$cur")); return ;;
    --color|--colour) COMPREPLY=($(compgen -W 'auto always never' -- "$cur")); return ;;
    --collect) COMPREPLY=($(compgen -W 'files dirs both' -- "$cur")); return ;;
    --save-par|--load-par|--files-from) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    -f|--file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --include|--exclude) return ;;
    --encoding) COMPREPLY=($(compgen -W 'auto none' -- "$cur")); return ;;
    -r|--replace|-e|--regexp|-j|--jobs|--buffer-size|--overlap|--max-buffer-size|-C|--context|-A|--after-context|\
    -B|--before-context|--max-count|--undo|--redo|--journal-runs|--journal-size|--depth|--name-filter|--ext-filter|-g|--glob|--exclude-dir) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--help --version --ignore-case --multiline --dotall --extended --word --replace
      --content --names --dirs --buffer-size --overlap --max-buffer-size --yes --dry-run --diff --jobs --no-fsync --regexp
      --history --undo --redo --no-undo --journal-runs --journal-size
      --fixed-strings --format --line-number --no-line-number --column --context --after-context
      --fixed-replacement
      --before-context --files-with-matches --count --max-count --with-filename --no-filename --color
      --colour --depth --collect --follow --name-filter --ext-filter --name-match-case --ext-match-case
      --name-whole-word --ext-whole-word --list --wipe --save-par --load-par --utf --encoding
      --no-ignore --no-vcs-skip --binary --unrestricted --skip-hidden --glob --exclude-dir --files-from
      --null --why
      --smart-case --file --only-matching --quiet --invert-match --count-matches --include --exclude --files
      -S -f -o -q -v
      -h -i -m -s -x -w -r -y -j -e -F -n -N -C -A -B -l -c -H -L -u -g -0' -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -o bashdefault -F _qmend qmend
