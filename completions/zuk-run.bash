# bash completion for zuk-run
_zuk_run() {
  local cur prev
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  local with_value="--channel --start --scale --label --window --window-answer --step
    --low --high --cal --calibrate -o --out-dir -j --split --zuk --timeout --manifest --shard
    --textgrid --tier --match --segments --range --measure --portion --at --windows --summary --plot
    --fft --preemphasis --gate-dbfs --measures --bands --slope-band --spectrum"
  local flags="--csv --force-cal --cal-floor --in-process --resume --merge --keep-going -v --verbose -h --help --version"

  case $prev in
    --cal|--calibrate|-o|--manifest|--textgrid|--segments|--summary|--plot)
      COMPREPLY=($(compgen -f -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
    --out-dir)
      COMPREPLY=($(compgen -d -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
    --zuk)
      COMPREPLY=($(compgen -c -- "$cur")); return ;;
    --measure)
      COMPREPLY=($(compgen -W "frames points average" -- "$cur")); return ;;
    --split)
      COMPREPLY=($(compgen -W "auto" -- "$cur")); return ;;
    --fft)
      COMPREPLY=($(compgen -W "1024 2048 4096" -- "$cur")); return ;;
    --preemphasis)
      COMPREPLY=($(compgen -W "first-difference none" -- "$cur")); return ;;
    --spectrum)
      COMPREPLY=($(compgen -W "hamming multitaper" -- "$cur")); return ;;
    --channel|--start|--scale|--label|--window|--window-answer|--step|--low|--high|-j|--timeout|--shard|\
    --tier|--match|--range|--portion|--at|--windows|--gate-dbfs|--measures|--bands|--slope-band)
      return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$with_value $flags" -- "$cur"))
    return
  fi
  # Recordings: every file, since libsndfile reads many formats.
  COMPREPLY=($(compgen -f -- "$cur"))
  compopt -o filenames 2>/dev/null
}
complete -F _zuk_run zuk-run
