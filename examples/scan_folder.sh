#!/bin/sh
# Scans every page of a folder (*.html, *.htm) with feldkorb, several at a
# time. The working and output files have fixed names and one directory
# takes one run at a time, so each page gets a directory of its own,
# FOLDER/feldkorb/PAGE/, and feldkorb runs inside it on a name there that is
# no longer than the page's own: a link to the page, or with --prepare the
# page made ready by prepare_page.py (beside this script). So the copy
# command stays under its limit of 124 characters however deep FOLDER lies.
#
#   scan_folder.sh [--prepare] FOLDER [JOBS]
#
# JOBS runs at once (default: the number of processors). FELDKORB names the
# program (default: feldkorb from PATH). Each page directory gets the five
# files, console.txt (the console text, CR LF), status (the exit status) and,
# when there was one, hint.txt (the hints on standard error); with --prepare
# also the prepared page under the page's name, its form map (PAGE.map.json)
# and prepare.txt (what prepare_page.py said). The pages themselves are never
# changed.
#
# At the end it names every page that did not end with status 0 or that got
# a hint, with its status and hints, and sums up: pages, fields found, pages
# with hints, pages that failed. Exits 1 when a page failed, else 0.
set -eu

usage="usage: scan_folder.sh [--prepare] FOLDER [JOBS]"
prepare=0
if [ "${1:-}" = --prepare ]; then
  prepare=1
  shift
fi
folder=${1:?$usage}
jobs=${2:-$(nproc)}
FELDKORB=${FELDKORB:-feldkorb}
case $FELDKORB in
  /*) ;;
  */*) FELDKORB=$(pwd)/$FELDKORB ;;
esac
PREPARE_PAGE=$(cd "$(dirname "$0")" && pwd)/prepare_page.py
export FELDKORB PREPARE_PAGE prepare

cd "$folder"
mkdir -p feldkorb
# setsid: the runs have no controlling terminal, so none clears yours.
find . -maxdepth 1 -type f \( -iname '*.html' -o -iname '*.htm' \) -print0 |
  xargs -0 -r -n 1 -P "$jobs" sh -c '
    page=${1#./}
    mkdir -p "feldkorb/$page" && cd "feldkorb/$page" || exit 1
    rm -f status hint.txt prepare.txt
    # The name the run is given. A page named as one of the output files
    # would be taken for it (names match without regard to case).
    name=$page
    case $(printf "%s" "$page" | tr a-z A-Z) in
      FELDMARK.HTM) name=seite.htm ;;
    esac
    if [ "$prepare" -eq 1 ]; then
      if ! "$PREPARE_PAGE" "../../$page" "$name" 2>prepare.txt; then
        echo "not prepared" >status
        exit 0
      fi
    else
      ln -sf -- "../../$page" "$name"
    fi
    status=0
    setsid -w "$FELDKORB" "$name" </dev/null >console.txt 2>hint.txt || status=$?
    echo "$status" >status
    [ "$prepare" -eq 1 ] || rm -f -- "$name"
    [ -s hint.txt ] || rm -f hint.txt
  ' sh

# The same order of pages in every locale.
LC_ALL=C
export LC_ALL
pages=0
rewritten=0
fields=0
hinted=0
failed=0
for result in feldkorb/*/status; do
  [ -f "$result" ] || continue
  dir=${result%/status}
  # Only the pages that are there now; a directory may be left from a page
  # that was removed since.
  [ -f "${dir#feldkorb/}" ] || continue
  pages=$((pages + 1))
  status=$(cat "$result")
  found=
  if [ -f "$dir/console.txt" ]; then
    found=$(tr -d '\r' <"$dir/console.txt" | sed -n 's/^Gefunden: \([0-9]*\) Muster$/\1/p')
  fi
  fields=$((fields + ${found:-0}))
  if [ -f "$dir/prepare.txt" ]; then
    # Its last line: "prepare_page.py: PAGE: N of M field tags rewritten".
    tags=$(sed -n '$s/.*: \([0-9]*\) of [0-9]* field tags rewritten$/\1/p' "$dir/prepare.txt")
    rewritten=$((rewritten + ${tags:-0}))
  fi
  [ ! -f "$dir/hint.txt" ] || hinted=$((hinted + 1))
  [ "$status" != 0 ] || [ -f "$dir/hint.txt" ] || continue
  case $status in
    "not prepared") printf '%s: not prepared: %s\n' "$dir" "$(cat "$dir/prepare.txt")" ;;
    *) printf '%s: status %s\n' "$dir" "$status" ;;
  esac
  [ "$status" = 0 ] || failed=$((failed + 1))
  [ ! -f "$dir/hint.txt" ] || sed 's/^/  /' "$dir/hint.txt"
done
summary="$pages pages, $fields fields found, $hinted with hints, $failed failed"
if [ "$prepare" -eq 1 ]; then
  summary="$summary; $rewritten field tags rewritten by prepare_page.py"
fi
echo "$summary"
[ "$failed" -eq 0 ]
