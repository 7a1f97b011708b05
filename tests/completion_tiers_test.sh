#!/bin/bash
# The shell completions of --textgrid and --tier at work: bash's completion
# function (and zsh's, where zsh is installed, with its completion system
# stood in for) driven over command lines, and what each offers. A tier
# name that looks like a command is offered as text and never run.
# Usage: completion_tiers_test.sh SOURCE_DIR
set -u
source_dir=$1
fixtures=$source_dir/tests/data/textgrid
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
failures=0

# A long-format TextGrid: the interval tiers "phones", "words and more",
# 'a"b' and '$(touch PWNED)', and the point tier "events".
tier() {
  printf '    item [%s]:\n        class = "%s" \n        name = "%s" \n        xmin = 0 \n' "$1" "$2" "$3"
}
{
  printf 'File type = "ooTextFile"\nObject class = "TextGrid"\n\nxmin = 0\nxmax = 1\ntiers? <exists>\nsize = 5\nitem []:\n'
  tier 1 IntervalTier phones
  tier 2 TextTier events
  tier 3 IntervalTier 'words and more'
  tier 4 IntervalTier 'a""b'
  tier 5 IntervalTier '$(touch PWNED)'
} > many.TextGrid
cp "$fixtures/short_utf8.TextGrid" rec.TextGrid
touch rec.wav auto-notes.txt

source "$source_dir/completions/zuk-run.bash"

# expect "WHAT" "OFFERED" WORD... : the words of the line, the cursor on
# the one that is "@" (it stands for an empty word), or on the last.
expect() {
  local what=$1 want=$2 i
  shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  for ((i = 0; i < $#; i++)); do
    if [[ ${COMP_WORDS[i]} == @ ]]; then
      COMP_WORDS[i]=
      COMP_CWORD=$i
    fi
  done
  COMPREPLY=()
  _zuk_run
  local got= word
  for word in "${COMPREPLY[@]}"; do got+="[$word]"; done
  if [[ $got != "$want" ]]; then
    echo "FAIL (bash) $what: offered $got, not $want"
    failures=$((failures + 1))
  fi
}

expect "every interval tier, quoted for the line" '[phones][words\ and\ more][a\"b][\$\(touch\ PWNED\)]' \
  zuk-run --textgrid many.TextGrid --tier @ x.wav
expect "the tiers that start with the word" '[words\ and\ more]' zuk-run --textgrid many.TextGrid --tier w
expect "the TextGrid given after --tier" '[phones]' zuk-run --tier @ --textgrid "$fixtures/long_utf8.TextGrid"
for grid in long_utf8 long_utf8_bom short_utf8 long_utf16le short_utf16be; do
  expect "the fixture $grid" '[phones]' zuk-run --textgrid "$fixtures/$grid.TextGrid" --tier ''
done
expect "auto: the TextGrid beside the recording" '[phones]' zuk-run --textgrid auto rec.wav --tier ''
expect "auto without a TextGrid beside the recording" '' zuk-run --textgrid auto other.wav --tier ''
expect "a TextGrid that is not there" '' zuk-run --textgrid missing.TextGrid --tier ''
expect "no TextGrid on the line" '' zuk-run --tier ''
expect "--textgrid: auto, then the files" '[auto][auto-notes.txt]' zuk-run --textgrid au
expect "--textgrid: the files" '[many.TextGrid]' zuk-run --textgrid ma
if [[ -e PWNED ]]; then
  echo "FAIL (bash): a tier name was run"
  failures=$((failures + 1))
fi

# zsh: _arguments, _files and compadd stood in for; compadd prints what it
# is given.
if command -v zsh >/dev/null; then
  zsh_offers() {
    zsh -f -c '
      _arguments() { : }
      _files() { printf "[files]" }
      compadd() {
        if [[ $1 == -a ]]; then printf "[%s]" "${(@P)2}"; else shift; printf "[%s]" "$@"; fi
      }
      source "$1/completions/_zuk-run"
      shift
      words=("$@")
      CURRENT=$#words
      for (( i = 1; i <= $#words; i++ )); do [[ $words[i] == @ ]] && { words[i]=""; CURRENT=$i; }; done
      if [[ $words[CURRENT-1] == --tier ]]; then _zuk_run_tiers; else _zuk_run_textgrid; fi
      print' zsh "$source_dir" "$@"
  }
  zsh_expect() {
    local what=$1 want=$2 got
    shift 2
    got=$(zsh_offers "$@")
    if [[ $got != "$want" ]]; then
      echo "FAIL (zsh) $what: offered $got, not $want"
      failures=$((failures + 1))
    fi
  }
  zsh_expect "every interval tier" '[phones][words and more][a"b][$(touch PWNED)]' \
    zuk-run --textgrid many.TextGrid --tier @ x.wav
  zsh_expect "a name quoted on the line" '[phones]' zuk-run --textgrid "'$fixtures/short_utf16be.TextGrid'" --tier @
  zsh_expect "auto: the TextGrid beside the recording" '[phones]' zuk-run --textgrid auto rec.wav --tier @
  zsh_expect "a TextGrid that is not there" '' zuk-run --textgrid missing.TextGrid --tier @
  zsh_expect "--textgrid: auto and the files" '[auto][files]' zuk-run --textgrid @
  if [[ -e PWNED ]]; then
    echo "FAIL (zsh): a tier name was run"
    failures=$((failures + 1))
  fi
else
  echo "zsh is not installed: its completion is checked by reading it only"
fi

if ((failures > 0)); then
  echo "$failures failures"
  exit 1
fi
echo "completions of --textgrid and --tier: all as expected"
