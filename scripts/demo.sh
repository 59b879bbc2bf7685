#!/usr/bin/env bash
# The main job on a sample file: builds vellox (the native build alone, as the .deb has it),
# hides a zlib stream among random bytes, finds it with scan, expands it, edits the text,
# puts it back into its own slot with replace, and expands it again to show the edit.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build-target.sh --native package-linux vellox_cli
PATH="$PWD/build/package-linux/cli:$PATH"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Shows a command as a user would type it, then runs it; its messages come in order with
# its output, also through a pipe.
run() {
  echo "\$ $*"
  "$@" 2>&1
}

# The sample: a game's save text, deflated and hidden at 0x7EDB among random bytes.
{
  printf '[player]\nname=Aiko\nlevel=12\ngold=100\n\n[inventory]\n'
  seq 1 400 | sed 's/^\(.*\)$/slot \1 = potion of healing x\1/'
} >original.txt
vellox compress -q original.txt stream.z
{ head -c $((0x7EDB)) /dev/urandom; cat stream.z; head -c 999 /dev/urandom; } >save.dat
echo "save.dat: $(stat -c %s save.dat) random bytes with a zlib stream hidden among them"

run vellox scan save.dat
run vellox expand save.dat save.txt 00007EDB
echo "\$ sed s/gold=100/gold=999/ save.txt >edited.txt"
sed s/gold=100/gold=999/ save.txt >edited.txt
run vellox replace save.dat 00007EDB edited.txt save-new.dat
run vellox expand save-new.dat check.txt 00007EDB
echo "\$ diff save.txt check.txt"
diff save.txt check.txt || [ $? -eq 1 ]

# The round trip, checked: the new file holds the edit, keeps its length, and differs from
# the old one only inside the stream's slot.
cmp -s edited.txt check.txt
[ "$(stat -c %s save-new.dat)" = "$(stat -c %s save.dat)" ]
differing="$(cmp -l save.dat save-new.dat || [ $? -eq 1 ])"
slot_start=$((0x7EDB))
slot_end=$((slot_start + $(stat -c %s stream.z)))
outside="$(awk -v from="$slot_start" -v to="$slot_end" '$1 - 1 < from || $1 - 1 >= to' <<<"$differing")"
[ -z "$outside" ]
echo "save-new.dat: as long as save.dat; $(wc -l <<<"$differing") bytes differ, all inside the stream"
