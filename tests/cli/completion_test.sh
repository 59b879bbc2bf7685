#!/usr/bin/env bash
# The bash completion offers what the program itself takes: every command that
# `vellox --help` lists, every option that `vellox COMMAND --help` prints, and file names
# only where a file goes. Arguments: the vellox program and the completion file.
set -uo pipefail
shopt -s lastpipe # expect_offers counts failures in this shell, at the end of pipes
vellox="$1"
source "$2"

failures=0
# Completes the words "$@" (the last one being the word under the cursor) and compares
# the offers, sorted, with the expected words on stdin.
expect_offers() {
  COMP_WORDS=(vellox "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _vellox
  local offered expected
  offered="$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort)"
  expected="$(sed '/^$/d' | sort)"
  if [ "$offered" != "$expected" ]; then
    echo "FAIL: vellox $*<TAB> offered [$(echo $offered)], expected [$(echo $expected)]"
    failures=$((failures + 1))
  fi
}

# The options in a help text: words that start with a dash and a letter.
options_in() {
  grep -oE '(^|[ ,[])--?[a-z][a-z-]*' | sed 's/^[ ,[]//' | sort -u
}

commands="$("$vellox" --help | sed -n 's/^  vellox \([a-z]*\) .*/\1/p')"
[ -n "$commands" ] || { echo "FAIL: vellox --help lists no command"; exit 1; }
{ echo "$commands"; echo help; "$vellox" --help | options_in; } | expect_offers ''
echo "$commands" | expect_offers help ''
for command in $commands; do
  "$vellox" "$command" --help | options_in | expect_offers "$command" -
  # After "--" every word is an operand: no options are offered.
  : | expect_offers "$command" -- -
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir folder
touch file.bin
printf '%s\n' file.bin folder | expect_offers expand ''
printf '%s\n' file.bin folder | expect_offers compress -q file.bin ''
: | expect_offers expand file.bin out.bin '' # OFFSET
printf '%s\n' file.bin folder | expect_offers scan --min-size 5 ''
: | expect_offers scan --min-size '' # the value of --min-size
printf '%s\n' file.bin folder | expect_offers compress --jobs 4 --level=9 file.bin ''
: | expect_offers compress --level '' # the value of --level
echo folder | expect_offers extract file.bin f
echo folder | expect_offers extract --force -- file.bin ''
: | expect_offers nosuchcommand ''

if [ "$failures" -ne 0 ]; then
  echo "$failures completion checks failed"
  exit 1
fi
echo "bash completion agrees with the program's help"
