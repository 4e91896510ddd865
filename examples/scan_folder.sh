#!/bin/sh
# Scans every page of a folder (*.html, *.htm) with feldkorb, several at a
# time. The working and output files have fixed names and one directory
# takes one run at a time, so each page gets a directory of its own,
# FOLDER/feldkorb/PAGE/. feldkorb runs inside it on the relative name
# ../../PAGE, which keeps the copy command under its limit of 124 characters
# however deep FOLDER lies.
#
#   scan_folder.sh FOLDER [JOBS]
#
# JOBS runs at once (default: the number of processors). FELDKORB names the
# program (default: feldkorb from PATH). Each page directory gets the five
# files, console.txt (the console text, CR LF), status (the exit status) and,
# when there was one, hint.txt (the hint on standard error). Prints one line
# for each page that did not end with status 0, and then exits 1.
set -eu

folder=${1:?usage: scan_folder.sh FOLDER [JOBS]}
jobs=${2:-$(nproc)}
FELDKORB=${FELDKORB:-feldkorb}
case $FELDKORB in
  /*) ;;
  */*) FELDKORB=$(pwd)/$FELDKORB ;;
esac
export FELDKORB

cd "$folder"
mkdir -p feldkorb
# setsid: the runs have no controlling terminal, so none clears yours.
find . -maxdepth 1 -type f \( -iname '*.html' -o -iname '*.htm' \) -print0 |
  xargs -0 -r -n 1 -P "$jobs" sh -c '
    page=${1#./}
    mkdir -p "feldkorb/$page" && cd "feldkorb/$page" || exit 1
    status=0
    setsid -w "$FELDKORB" "../../$page" </dev/null >console.txt 2>hint.txt || status=$?
    echo "$status" >status
    [ -s hint.txt ] || rm -f hint.txt
  ' sh

failed=0
for result in feldkorb/*/status; do
  [ -f "$result" ] || continue
  status=$(cat "$result")
  if [ "$status" -ne 0 ]; then
    echo "${result%/status}: status $status"
    failed=1
  fi
done
exit "$failed"
