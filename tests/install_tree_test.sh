#!/usr/bin/env bash
# The install tree: `cmake --install` into a fresh prefix puts every file in
# its place, the installed zuk-run finds the installed zuk and measures the
# bundled example exactly, a zuk-run copied alone finds zuk on PATH, and the
# shell completions offer every option that --help names.
# Usage: install_tree_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/zuk-run libexec/zuk/zuk share/man/man1/zuk.1 share/man/man1/zuk-run.1 \
         share/bash-completion/completions/zuk-run share/zsh/site-functions/_zuk-run \
         share/doc/zuk/README.md share/doc/zuk/docs/guide/recordings.md \
         share/doc/zuk/docs/reference/options.md share/doc/zuk/examples/fricatives.wav \
         share/doc/zuk/examples/fricatives.TextGrid share/doc/zuk/examples/fricatives.summary.csv \
         share/doc/zuk/examples/workflow/Snakefile; do
  [[ -s $prefix/$f ]] || fail "$f is not installed"
done
[[ -x $prefix/bin/zuk-run && -x $prefix/libexec/zuk/zuk ]] || fail "the programs are not executable"
[[ ! -e $prefix/bin/zuk ]] || fail "zuk belongs in libexec, not on PATH"

golden=$source/examples/fricatives.expected.txt
"$prefix/bin/zuk-run" "$prefix/share/doc/zuk/examples/fricatives.wav" >"$scratch/out.txt"
cmp "$scratch/out.txt" "$golden" || fail "the installed zuk-run gives other lines"

# The installed example's TextGrid sits beside its recording, so --textgrid
# auto finds it, and gives the summary shipped with it.
(cd "$prefix/share/doc/zuk/examples" &&
  "$prefix/bin/zuk-run" --textgrid auto --summary "$scratch/summary.csv" fricatives.wav >/dev/null)
cmp "$scratch/summary.csv" "$prefix/share/doc/zuk/examples/fricatives.summary.csv" ||
  fail "the installed example's segments give another summary"

# A moved tree still works: zuk is looked for relative to zuk-run first.
mv "$prefix" "$scratch/moved"
"$scratch/moved/bin/zuk-run" -v "$source/examples/fricatives.wav" >"$scratch/out.txt" 2>/dev/null
cmp "$scratch/out.txt" "$golden" || fail "a moved install tree gives other lines"

# zuk-run alone, zuk only on PATH.
mkdir "$scratch/alone"
cp "$scratch/moved/bin/zuk-run" "$scratch/alone/"
PATH="$scratch/moved/libexec/zuk:$PATH" "$scratch/alone/zuk-run" "$source/examples/fricatives.wav" \
  >"$scratch/out.txt" || fail "zuk-run copied alone does not find zuk on PATH"
cmp "$scratch/out.txt" "$golden" || fail "zuk-run copied alone gives other lines"

# The manual pages render without warnings.
for page in zuk.1 zuk-run.1; do
  warnings=$(groff -man -Tutf8 -ww "$scratch/moved/share/man/man1/$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$page: $warnings"
done

# Every option of --help is offered by both completions and is in the page.
options=$("$scratch/moved/bin/zuk-run" --help | grep -oE '^  +(-[a-z], )?--?[a-z][a-z-]*' |
          grep -oE -- '--?[a-z][a-z-]*' | sort -u)
[[ $(wc -l <<<"$options") -ge 20 ]] || fail "too few options found in --help: $options"
bash_completion=$scratch/moved/share/bash-completion/completions/zuk-run
zsh_completion=$scratch/moved/share/zsh/site-functions/_zuk-run
for o in $options; do
  grep -qE -- "(^|[ \"|])$o([ \"|)]|\$)" "$bash_completion" || fail "bash completion lacks $o"
  grep -qF -- "$o[" "$zsh_completion" || grep -qF -- "$o," "$zsh_completion" ||
    grep -qF -- ",$o}" "$zsh_completion" || fail "zsh completion lacks $o"
  grep -qF -- "${o//-/\\-}" "$scratch/moved/share/man/man1/zuk-run.1" || fail "zuk-run.1 lacks $o"
done

# The bash completion completes.
completed=$(bash -c 'source "$1"; COMP_WORDS=(zuk-run --sha); COMP_CWORD=1; _zuk_run;
                     printf "%s\n" "${COMPREPLY[@]}"' _ "$bash_completion")
[[ $completed == --shard ]] || fail "bash completes --sha to '$completed'"
echo "install tree complete"
