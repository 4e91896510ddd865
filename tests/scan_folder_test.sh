#!/bin/sh
# examples/scan_folder.sh on a folder that lies too deep for absolute names:
# every example page is scanned in a directory of its own and gives the files
# and console text kept under tests/expected/; a page with LF line ends keeps
# its hint, an empty page is named with its status.
#
#   scan_folder_test.sh FELDKORB SOURCE_DIR
set -u

program=${1:?feldkorb program}
source=${2:?source directory}
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM

failed=0
fail() {
  echo "scan_folder_test: $*" >&2
  failed=1
}

folder=$scratch/seiten-eines-ordners-mit-langem-namen/und-noch-einer-darunter/formulare
mkdir -p "$folder" || exit 1
pages="beispiel kontakt bestellung altseite"
for page in $pages; do cp "$source/examples/$page.html" "$folder/" || exit 1; done
sed 's/\r$//' "$source/examples/beispiel.html" >"$folder/lf.html"
: >"$folder/leer.htm"

# The absolute name is past the limit: the reason for the relative one.
absolute="copy \"$folder/beispiel.html\" feldkorb.inp /y >nul"
[ "${#absolute}" -gt 124 ] || fail "the folder is not deep enough: ${#absolute} characters"
mkdir "$scratch/direct"
status=0
(cd "$scratch/direct" && setsid -w "$program" "$folder/beispiel.html" </dev/null >/dev/null 2>&1) ||
  status=$?
[ "$status" -eq 5 ] || fail "the absolute name ended with status $status, not 5"

status=0
FELDKORB=$program sh "$source/examples/scan_folder.sh" "$folder" 3 >"$scratch/said" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "scan_folder.sh ended with status $status, not 1 (for the empty page)"
printf 'feldkorb/leer.htm: status 62\n' | cmp -s - "$scratch/said" ||
  fail "scan_folder.sh said: $(cat "$scratch/said")"

for page in $pages; do
  dir=$folder/feldkorb/$page.html
  expected=$source/tests/expected/$page
  for name in FELDKORB.OUT FELDKORB.NAM FELDMARK.HTM FELDKORB.VGL FELDKORB.VGG; do
    cmp -s "$dir/$name" "$expected/$name" || fail "$page: $name differs from $expected/$name"
  done
  cmp -s "$dir/console.txt" "$expected/console.txt" || fail "$page: the console text differs"
  [ "$(cat "$dir/status")" = 0 ] || fail "$page: status $(cat "$dir/status")"
  [ ! -e "$dir/hint.txt" ] || fail "$page: a hint: $(cat "$dir/hint.txt")"
done
[ "$(cat "$folder/feldkorb/lf.html/status")" = 0 ] || fail "lf.html: not status 0"
grep -q '^Hinweis: Die Seite hat Zeilen, die nur mit LF enden' "$folder/feldkorb/lf.html/hint.txt" ||
  fail "lf.html: no hint kept"
# The pages themselves are left as they were, and nothing else is scanned.
for page in $pages; do
  cmp -s "$folder/$page.html" "$source/examples/$page.html" || fail "$page.html was changed"
done
[ "$(ls "$folder/feldkorb" | tr '\n' ' ')" = "altseite.html beispiel.html bestellung.html kontakt.html leer.htm lf.html " ] ||
  fail "page directories: $(ls "$folder/feldkorb" | tr '\n' ' ')"

[ "$failed" -eq 0 ] && echo "scan_folder_test: six pages scanned as expected"
exit "$failed"
