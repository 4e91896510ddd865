#!/bin/sh
# Runs feldkorb on one example page in a fresh directory and compares the
# five output files and the console text byte for byte with the kept ones.
#
#   example_test.sh FELDKORB PAGE EXPECTED_DIR
#
# EXPECTED_DIR holds FELDKORB.OUT, FELDKORB.NAM, FELDMARK.HTM, FELDKORB.VGL,
# FELDKORB.VGG and console.txt (standard output of the run, banner included).
set -u

program=${1:?feldkorb program}
page=${2:?example page}
expected=${3:?directory of expected files}

scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM

failed=0
fail() {
  echo "example_test: $*" >&2
  failed=1
}

work=$scratch/work
mkdir "$work" || exit 1

# No controlling terminal, COMSPEC unset: the program's own interpreter copies.
status=0
(cd "$work" && env -u COMSPEC setsid -w "$program" "$page" \
  </dev/null >"$scratch/console.txt" 2>"$scratch/errors") || status=$?
[ "$status" -eq 0 ] || fail "feldkorb ended with status $status"
[ ! -s "$scratch/errors" ] || fail "feldkorb wrote to standard error: $(cat "$scratch/errors")"

for name in FELDKORB.OUT FELDKORB.NAM FELDMARK.HTM FELDKORB.VGL FELDKORB.VGG; do
  if [ ! -f "$expected/$name" ]; then
    fail "no expected $expected/$name"
  elif [ ! -f "$work/$name" ]; then
    fail "$name was not written"
  elif ! cmp "$work/$name" "$expected/$name" >&2; then
    fail "$name differs from $expected/$name"
    diff "$expected/$name" "$work/$name" >&2
  fi
done
if ! cmp "$scratch/console.txt" "$expected/console.txt" >&2; then
  fail "the console text differs from $expected/console.txt"
  diff "$expected/console.txt" "$scratch/console.txt" >&2
fi

# The run leaves its working copy and the five files, nothing else.
(cd "$work" && ls -A) >"$scratch/listing"
printf '%s\n' FELDKORB.INP FELDKORB.NAM FELDKORB.OUT FELDKORB.VGG FELDKORB.VGL FELDMARK.HTM \
  >"$scratch/listing.expected"
LC_ALL=C sort "$scratch/listing" | cmp -s - "$scratch/listing.expected" ||
  fail "the directory holds: $(tr '\n' ' ' <"$scratch/listing")"
cmp -s "$work/FELDKORB.INP" "$page" || fail "FELDKORB.INP is not a byte-for-byte copy of $page"

[ "$failed" -eq 0 ] && echo "example_test: $(basename "$page") as expected"
exit "$failed"
