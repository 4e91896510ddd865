#!/bin/sh
# examples/prepare_page.py on a page with LF line ends whose field tags have
# their attributes in other orders, in upper case, over several lines, with
# entities, unquoted names, UTF-8, two fields on one line and a submit button:
# the prepared page must be byte for byte the kept one, the same from the CR LF
# form of the page, unchanged when prepared again; feldkorb must then find
# every field on it with the value a browser starts with, and not the button,
# with the five files and the console text kept under tests/expected/felder.
#
#   prepare_page_test.sh FELDKORB SOURCE_DIR
#
# Needs python3; exits 77 (skipped) without it.
set -u

program=${1:?feldkorb program}
source=${2:?source directory}
/usr/bin/python3 -c "import html5lib" 2>/dev/null || {
  echo "prepare_page_test: /usr/bin/python3 with html5lib not found, skipped" >&2
  exit 77
}
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM

failed=0
fail() {
  echo "prepare_page_test: $*" >&2
  failed=1
}

prepare=$source/examples/prepare_page.py
expected=$source/tests/expected/felder
cd "$scratch" || exit 1
cp "$source/tests/pages/felder.html" lf.html || exit 1
sed 's/$/\r/' lf.html >crlf.html

# prepare PAGE OUT MESSAGE: status 0, OUT the kept page, MESSAGE on stderr.
prepare() {
  status=0
  /usr/bin/python3 "$prepare" "$1" "$2" >said 2>told || status=$?
  [ "$status" -eq 0 ] || fail "$1: status $status: $(cat told)"
  [ ! -s said ] || fail "$1: wrote to standard output: $(cat said)"
  printf 'prepare_page.py: %s\n' "$3" | cmp -s - told || fail "$1: said: $(cat told)"
}

prepare lf.html lf-ready.html "lf.html: 9 of 10 field tags rewritten"
cmp lf-ready.html "$expected/felder.html" >&2 || fail "the page with LF line ends was not prepared as kept"
prepare crlf.html crlf-ready.html "crlf.html: 9 of 10 field tags rewritten"
cmp crlf-ready.html "$expected/felder.html" >&2 || fail "the page with CR LF line ends was not prepared as kept"
prepare lf-ready.html again.html "lf-ready.html: 0 of 10 field tags rewritten"
cmp again.html lf-ready.html >&2 || fail "a prepared page changed when it was prepared again"
cmp -s lf.html "$source/tests/pages/felder.html" || fail "the page itself was changed"

# The example pages are written as feldkorb reads them: nothing changes,
# except on the old page the single-choice list over four lines, which the
# program would read as a multiple-choice list: it is put on one line.
for page in beispiel kontakt bestellung altseite; do
  /usr/bin/python3 "$prepare" "$source/examples/$page.html" >"$page.html" 2>told ||
    fail "$page: status $?: $(cat told)"
  kept=$source/examples/$page.html
  [ "$page" != altseite ] || kept=$source/tests/expected/altseite-prepared/altseite.html
  cmp "$page.html" "$kept" >&2 || fail "$page.html was not prepared as kept in $kept"
done
sh "$source/tests/example_test.sh" "$program" "$scratch/altseite.html" \
  "$source/tests/expected/altseite-prepared" >&2 ||
  fail "feldkorb on the prepared old page did not give the files kept"

# Without OUT the page goes to standard output.
/usr/bin/python3 "$prepare" lf.html >stdout.html 2>told || fail "to standard output: $(cat told)"
cmp stdout.html "$expected/felder.html" >&2 || fail "standard output is not the prepared page"

# Tags in comments and scripts are no fields: the program passes them (a tab
# before name), so it counts no field tag that it did not take; a lone CR ends
# a line too.
printf '%s\r%s\n%s\n' '<!-- <input type="search" name="q"> -->' \
  '<script>w("<input type=x name=y>")</script>' '<p><input type="text">' >other.html
tab=$(printf '\t')
printf '%s\r\n%s\r\n%s\r\n' "<!-- <input type=\"search\"${tab}name=\"q\"> -->" \
  "<script>w(\"<input type=x${tab}name=y>\")</script>" '<p><input type="text">' >other.expected
prepare other.html other-ready.html "other.html: 0 of 0 field tags rewritten"
cmp other-ready.html other.expected >&2 || fail "comments, scripts or line ends were not prepared as expected"
mkdir other && cp other-ready.html other/ || exit 1
status=0
(cd other && setsid -w "$program" other-ready.html </dev/null >console.txt 2>hint.txt) || status=$?
[ "$status" -eq 0 ] || fail "feldkorb on other-ready.html: status $status"
[ ! -s other/hint.txt ] || fail "feldkorb on other-ready.html gave a hint: $(cat other/hint.txt)"
grep -q '^Gefunden: 0 Muster' other/console.txt || fail "feldkorb found fields in comments or scripts"

# Never in place.
cp lf.html self.html
status=0
/usr/bin/python3 "$prepare" self.html ./self.html 2>told || status=$?
[ "$status" -eq 2 ] || fail "in place: status $status, not 2"
cmp -s self.html lf.html || fail "in place: the page was changed"
grep -q 'is the page itself' told || fail "in place: said $(cat told)"

# A page that is not there is named, without a traceback, and nothing is made.
status=0
/usr/bin/python3 "$prepare" fehlt.html fehlt-ready.html 2>told || status=$?
[ "$status" -eq 1 ] || fail "a missing page: status $status, not 1"
printf 'prepare_page.py: fehlt.html: No such file or directory\n' | cmp -s - told ||
  fail "a missing page: said $(cat told)"
[ ! -e fehlt-ready.html ] || fail "a missing page: fehlt-ready.html was made"

# feldkorb finds every field of the prepared page.
sh "$source/tests/example_test.sh" "$program" "$scratch/lf-ready.html" "$expected" >&2 ||
  fail "feldkorb on the prepared page did not give the files kept in $expected"

[ "$failed" -eq 0 ] && echo "prepare_page_test: pages prepared and scanned as expected"
exit "$failed"
