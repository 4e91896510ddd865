#!/bin/sh
# examples/scan_folder.sh on a folder that lies too deep for absolute names:
# every example page is scanned in a directory of its own and gives the files
# and console text kept under tests/expected/; a page named with the longest
# name a run takes is scanned too; pages with LF line ends keep their hints;
# the summary names the empty page with its status and every page with its
# hints. With --prepare the pages are made ready first, into their own
# directories beside their form maps: the hints go, the rewritten fields are
# found, the old page's list over four lines is read as the single-choice list
# it is. A page that cannot be prepared is named. summary.jsonl holds a line
# for each page, and a second run without --again leaves every page as it is.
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
cp "$source/tests/pages/felder.html" "$folder/" || exit 1
: >"$folder/leer.htm"
# 96 bytes, the most that the copy command takes; ../../ in front of it would
# be too long.
long=seite-mit-einem-sehr-langen-namen-wie-ihn-manche-speichern-beim-herunterladen-0123456789abc.html
[ "${#long}" -eq 96 ] || fail "the long name has ${#long} bytes, not 96"
cp "$source/examples/beispiel.html" "$folder/$long" || exit 1
cp -R "$folder" "$scratch/original" || exit 1

# The absolute name is past the limit: the reason for the name in the page's
# own directory.
absolute="copy \"$folder/beispiel.html\" feldkorb.inp /y >nul"
[ "${#absolute}" -gt 124 ] || fail "the folder is not deep enough: ${#absolute} characters"
mkdir "$scratch/direct"
status=0
(cd "$scratch/direct" && setsid -w "$program" "$folder/beispiel.html" </dev/null >/dev/null 2>&1) ||
  status=$?
[ "$status" -eq 5 ] || fail "the absolute name ended with status $status, not 5"

# named PAGE: the lines the summary gives for a page with a hint, its hints
# indented.
named() {
  printf 'feldkorb/%s: status %s\n' "$1" "$(cat "$folder/feldkorb/$1/status")"
  sed 's/^/  /' "$folder/feldkorb/$1/hint.txt"
}

# check_pages FILES: the example pages and the long name give the kept files
# (altseite: those kept in $altseite), no hint, and their directories hold
# FILES (with the page's own name where FILES name PAGE) and nothing else.
altseite=altseite
check_pages() {
  for page in $pages "$long"; do
    case $page in
      *.html) dir=$folder/feldkorb/$page expected=$source/tests/expected/beispiel ;;
      altseite) dir=$folder/feldkorb/$page.html expected=$source/tests/expected/$altseite ;;
      *) dir=$folder/feldkorb/$page.html expected=$source/tests/expected/$page ;;
    esac
    for name in FELDKORB.OUT FELDKORB.NAM FELDMARK.HTM FELDKORB.VGL FELDKORB.VGG; do
      cmp -s "$dir/$name" "$expected/$name" || fail "$page: $name differs from $expected/$name"
    done
    cmp -s "$dir/console.txt" "$expected/console.txt" || fail "$page: the console text differs"
    [ "$(cat "$dir/status")" = 0 ] || fail "$page: status $(cat "$dir/status")"
    [ ! -e "$dir/hint.txt" ] || fail "$page: a hint: $(cat "$dir/hint.txt")"
    listing=$(for file in $1; do
      [ "$file" = PAGE ] && file=${dir##*/}
      [ "$file" = PAGE.map.json ] && file=${dir##*/}.map.json
      printf '%s\n' "$file"
    done | sort | tr '\n' ' ')
    [ "$(cd "$dir" && ls -A | tr '\n' ' ')" = "$listing" ] ||
      fail "$page: the directory holds $(cd "$dir" && ls -A | tr '\n' ' ')"
  done
}

# check_unchanged: the pages themselves are as they were, and nothing else
# is scanned.
check_unchanged() {
  (cd "$scratch/original" && ls -A) | while IFS= read -r page; do
    cmp -s "$folder/$page" "$scratch/original/$page" || fail "$page was changed"
  done
  [ "$(ls "$folder/feldkorb" | tr '\n' ' ')" = "altseite.html beispiel.html bestellung.html felder.html kontakt.html leer.htm lf.html $long summary.jsonl " ] ||
    fail "page directories: $(ls "$folder/feldkorb" | tr '\n' ' ')"
}

export LC_ALL=C
status=0
FELDKORB=$program sh "$source/examples/scan_folder.sh" "$folder" 3 >"$scratch/said" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "scan_folder.sh ended with status $status, not 1 (for the empty page)"
check_pages "FELDKORB.INP FELDKORB.NAM FELDKORB.OUT FELDKORB.VGG FELDKORB.VGL FELDMARK.HTM console.txt status"
for page in lf.html felder.html; do
  [ "$(cat "$folder/feldkorb/$page/status")" = 0 ] || fail "$page: not status 0"
  grep -q '^Hinweis: Die Seite hat Zeilen, die nur mit LF enden' "$folder/feldkorb/$page/hint.txt" ||
    fail "$page: no hint kept"
done
# Read as one line each, the LF pages give 4 fields (beispiel) and 1
# (felder: only its one tag with the name first, after the others).
for count in "lf.html 4" "felder.html 1"; do
  grep -q "^Gefunden: ${count#* } Muster" "$folder/feldkorb/${count% *}/console.txt" ||
    fail "${count% *}: not ${count#* } fields"
done
hinted=$(ls "$folder"/feldkorb/*/hint.txt | wc -l)
{
  named felder.html
  printf 'feldkorb/leer.htm: status 62\n'
  [ ! -f "$folder/feldkorb/leer.htm/hint.txt" ] || sed 's/^/  /' "$folder/feldkorb/leer.htm/hint.txt"
  named lf.html
  printf '8 pages, 28 fields found, %s with hints, 1 failed\n' "$hinted"
} >"$scratch/said.expected"
cmp -s "$scratch/said.expected" "$scratch/said" || {
  diff "$scratch/said.expected" "$scratch/said" >&2
  fail "scan_folder.sh did not say what was expected"
}
check_unchanged

# summary.jsonl: a line for each page, read by jq, its hints those of the
# page's hint.txt; a second run finds every page done and changes nothing.
if command -v jq >/dev/null 2>&1; then
  jq -r '[.page, .status, .fields, (.hints | length), .host] | @tsv' "$folder/feldkorb/summary.jsonl" |
    sort >"$scratch/lines" || fail "summary.jsonl is not JSON"
  printf '%s\t0\t%s\t0\tlocal\n' altseite.html 5 beispiel.html 4 bestellung.html 5 kontakt.html 5 \
    "$long" 4 >"$scratch/lines.expected"
  printf '%s\t0\t%s\t1\tlocal\n' felder.html 1 lf.html 4 >>"$scratch/lines.expected"
  printf 'leer.htm\t62\t\t0\tlocal\n' >>"$scratch/lines.expected"
  sort -o "$scratch/lines.expected" "$scratch/lines.expected"
  cmp -s "$scratch/lines.expected" "$scratch/lines" || {
    diff "$scratch/lines.expected" "$scratch/lines" >&2
    fail "summary.jsonl does not hold the pages as expected"
  }
  for page in felder.html lf.html; do
    jq -r --arg page "$page" 'select(.page == $page) | .hints[]' "$folder/feldkorb/summary.jsonl" |
      cmp -s - "$folder/feldkorb/$page/hint.txt" || fail "$page: the hints in summary.jsonl differ"
  done
else
  fail "jq is not installed"
fi
cp "$folder/feldkorb/summary.jsonl" "$scratch/summary.jsonl"
cp -R "$folder/feldkorb" "$scratch/first" || exit 1
status=0
FELDKORB=$program sh "$source/examples/scan_folder.sh" "$folder" 3 >"$scratch/said.again" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "the second run ended with status $status, not 1"
cmp -s "$scratch/said.expected" "$scratch/said.again" || fail "the second run said: $(cat "$scratch/said.again")"
diff -r "$scratch/first" "$folder/feldkorb" >&2 || fail "the second run changed the page directories"

# With --prepare: the LF pages are scanned as CR LF pages, the fields of the
# rewritten tags are found (felder: 10 tags, its submit button no longer;
# altseite: its list one field, no longer a field for each option).
status=0
FELDKORB=$program sh "$source/examples/scan_folder.sh" --prepare --again "$folder" 3 >"$scratch/said" 2>&1 ||
  status=$?
[ "$status" -eq 1 ] || fail "--prepare: status $status, not 1 (for the empty page)"
printf '%s\n' 'feldkorb/leer.htm: status 62' \
  '8 pages, 37 fields found, 0 with hints, 1 failed; 10 field tags rewritten by prepare_page.py' |
  cmp -s - "$scratch/said" || fail "--prepare: scan_folder.sh said: $(cat "$scratch/said")"
pages="$pages felder"
altseite=altseite-prepared
check_pages "FELDKORB.INP FELDKORB.NAM FELDKORB.OUT FELDKORB.VGG FELDKORB.VGL FELDMARK.HTM console.txt PAGE PAGE.map.json prepare.txt status"
pages="beispiel kontakt bestellung altseite"
for kept in felder/felder altseite-prepared/altseite; do
  cmp -s "$folder/feldkorb/${kept#*/}.html/${kept#*/}.html" "$source/tests/expected/$kept.html" ||
    fail "--prepare: ${kept#*/}.html was not prepared as kept"
done
check_unchanged

# A page that cannot be prepared (UTF-16, which the program cannot read) is
# named with what was said, and counts as failed; feldkorb is not run on it.
mkdir -p "$scratch/one" || exit 1
iconv -f UTF-8 -t UTF-16 "$source/examples/beispiel.html" >"$scratch/one/beispiel.html" || exit 1
status=0
FELDKORB=$program sh "$source/examples/scan_folder.sh" --prepare "$scratch/one" \
  >"$scratch/said" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "not prepared: status $status, not 1"
printf '%s\n' 'feldkorb/beispiel.html: not prepared: prepare_page.py: ../../beispiel.html: the page is in UTF-16, which feldkorb cannot read; convert it first (iconv -f UTF-16 -t UTF-8)' \
  '1 pages, 0 fields found, 0 with hints, 1 failed; 0 field tags rewritten by prepare_page.py' |
  cmp -s - "$scratch/said" || fail "not prepared: scan_folder.sh said: $(cat "$scratch/said")"
[ ! -e "$scratch/one/feldkorb/beispiel.html/FELDKORB.INP" ] || fail "not prepared, but scanned"

# On a terminal, standard error shows how far the scan has come (the runs
# above, whose standard error was a file, showed nothing of it).
if command -v script >/dev/null 2>&1; then
  mkdir -p "$scratch/shown" || exit 1
  cp "$source/examples/beispiel.html" "$source/examples/kontakt.html" "$scratch/shown/" || exit 1
  FELDKORB=$program script -qec "sh '$source/examples/scan_folder.sh' '$scratch/shown' 1" \
    /dev/null </dev/null >"$scratch/terminal" 2>&1 || fail "on a terminal: the scan failed"
  tr '\r' '\n' <"$scratch/terminal" | grep -qx '2 of 2 pages, [0-9.]* pages/s, 0 s left *' ||
    fail "on a terminal: no progress line in $(od -c "$scratch/terminal" | head -n 5)"
else
  echo "scan_folder_test: no script (util-linux): the progress line at a terminal is not checked"
fi

[ "$failed" -eq 0 ] && echo "scan_folder_test: eight pages scanned as expected, as they are and prepared"
exit "$failed"
