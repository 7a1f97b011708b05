# bash completion for zuk-run

# The interval tiers of the TextGrid $1, one name a line: the file read as
# text by awk (Praat's long and short text formats; UTF-16 through iconv),
# nothing in it run.
_zuk_run_textgrid_tiers() {
  local file=$1 bom
  [[ -f $file && -r $file ]] || return
  bom=$(head -c 2 -- "$file" | od -An -tx1 | tr -d ' \n')
  {
    if [[ $bom == fffe || $bom == feff ]]; then iconv -f UTF-16 -t UTF-8 -- "$file"; else cat -- "$file"; fi
  } 2>/dev/null | LC_ALL=C awk '
    function unquoted(line, lead) { sub(lead, "", line); sub(/"[ \t]*$/, "", line); gsub(/""/, "\"", line); return line }
    { sub(/\r$/, "") }
    /^[ \t]*class = "IntervalTier"[ \t]*$/ { interval = 1; next }
    /^[ \t]*class = / { interval = 0; next }
    interval && /^[ \t]*name = ".*"[ \t]*$/ { print unquoted($0, "^[ \t]*name = \""); interval = 0; next }
    short { print unquoted($0, "^[ \t]*\""); short = 0; next }
    /^[ \t]*"IntervalTier"[ \t]*$/ { short = 1 }'
}

# The TextGrid of the command line: the file of --textgrid FILE, or with
# --textgrid auto NAME.TextGrid beside the first recording NAME.* that has
# one. $1: the options that take a value.
_zuk_run_textgrid_of_line() {
  local i word grid= skip=0
  local -a recordings=()
  for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do
    word=${COMP_WORDS[i]}
    [[ $word == "~/"* ]] && word=$HOME/${word#"~/"}
    if ((skip)); then
      skip=0
    elif [[ $word == --textgrid ]]; then
      grid=${COMP_WORDS[i+1]}
      skip=1
    elif [[ " $1 " == *" $word "* ]]; then
      skip=1
    elif [[ $word != -* && $i != "$COMP_CWORD" ]]; then
      recordings+=("$word")
    fi
  done
  [[ $grid == "~/"* ]] && grid=$HOME/${grid#"~/"}
  if [[ $grid == auto ]]; then
    for word in "${recordings[@]}"; do
      [[ -f ${word%.*}.TextGrid ]] && { printf '%s\n' "${word%.*}.TextGrid"; return; }
    done
    return
  fi
  [[ -n $grid ]] && printf '%s\n' "$grid"
}

# --tier: the tiers of the line's TextGrid that start with $cur.
_zuk_run_tiers() {
  local grid name
  grid=$(_zuk_run_textgrid_of_line "$1")
  [[ -n $grid ]] || return
  while IFS= read -r name; do
    [[ $name == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
  done < <(_zuk_run_textgrid_tiers "$grid")
}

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
    --cal|--calibrate|-o|--manifest|--segments|--summary|--plot)
      COMPREPLY=($(compgen -f -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
    --out-dir)
      COMPREPLY=($(compgen -d -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
    --textgrid)
      COMPREPLY=($(compgen -W "auto" -- "$cur") $(compgen -f -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
    --tier)
      _zuk_run_tiers "$with_value"; return ;;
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
    --match|--range|--portion|--at|--windows|--gate-dbfs|--measures|--bands|--slope-band)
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
