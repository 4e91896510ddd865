#!/bin/sh
# Scans every page of a folder (*.html, *.htm) with feldkorb, several at a
# time, on this machine or on others reached by ssh. The working and output
# files have fixed names and one directory takes one run at a time, so each
# page gets a directory of its own, FOLDER/feldkorb/PAGE/, and feldkorb runs
# inside it on a name there that is no longer than the page's own: a link to
# the page, or with --prepare the page made ready by prepare_page.py (beside
# this script). So the copy command stays under its limit of 124 characters
# however deep FOLDER lies.
#
#   scan_folder.sh [--prepare] [--again] [--sshlogin LOGIN]...
#                  [--sshloginfile FILE]... FOLDER [JOBS]
#
# JOBS runs at once on each machine (default: the number of processors here).
# FELDKORB names the program (default: feldkorb from PATH). Each page
# directory gets the five files, console.txt (the console text, CR LF),
# status (the exit status) and, when there was one, hint.txt (the hints on
# standard error); with --prepare also the prepared page under the page's
# name, its form map (PAGE.map.json) and prepare.txt (what prepare_page.py
# said). The pages themselves are never changed. A page's directory is made
# under a temporary name and renamed into place whole.
#
# --sshlogin and --sshloginfile name machines as GNU parallel does: [N/]LOGIN,
# several joined by commas, ":" for this machine, N runs at once there
# (default JOBS); a LOGIN with a blank in it is the ssh command itself
# ("ssh -p 2222 host"). There the page goes over ssh's standard input as a
# tar stream, feldkorb runs in a temporary directory (FELDKORB there, or
# feldkorb from PATH there), and the page's directory comes back the same
# way. A machine that cannot be reached, has no feldkorb or breaks off is not
# used again; its page runs on another one, and a page that no machine could
# scan is named as not scanned. Pages run through GNU parallel where it is
# installed, else through xargs -P (SCAN_FOLDER_RUNNER=xargs or parallel
# chooses), with the same results.
#
# FOLDER/feldkorb/summary.jsonl gets one JSON object a line for each page as
# it ends (page, status, fields, hints, host, seconds), each line written
# whole. A page that has its line there and its directory is not scanned
# again unless --again is given (which starts the summary anew). On a
# terminal, standard error shows the pages done of all, the rate and the time
# left on one line.
#
# At the end it names every page that did not end with status 0 or that got
# a hint, with its status and hints, and sums up: pages, fields found, pages
# with hints, pages that failed. Exits 1 when a page failed, else 0.
set -eu

usage="usage: scan_folder.sh [--prepare] [--again] [--sshlogin LOGIN]... [--sshloginfile FILE]... FOLDER [JOBS]"
prepare=0
again=0
logins=
newline='
'
while [ $# -gt 0 ]; do
  case $1 in
    --prepare) prepare=1 ;;
    --again) again=1 ;;
    --sshlogin | -S)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
      logins=$logins$(printf '%s\n' "$2" | tr ',' '\n')$newline
      shift
      ;;
    --sshloginfile | --slf)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
      [ -r "$2" ] || { echo "scan_folder.sh: cannot read $2" >&2; exit 2; }
      logins=$logins$(sed -e 's/#.*//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$2")$newline
      shift
      ;;
    --) shift; break ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
folder=${1:?$usage}
jobs=${2:-$(nproc)}
FELDKORB=${FELDKORB:-feldkorb}
case $FELDKORB in
  /*) ;;
  */*) FELDKORB=$(pwd)/$FELDKORB ;;
esac
PREPARE_PAGE=$(cd "$(dirname "$0")" && pwd)/prepare_page.py
runner=${SCAN_FOLDER_RUNNER:-}
if [ -z "$runner" ]; then
  runner=xargs
  ! command -v parallel >/dev/null 2>&1 || runner=parallel
fi
# The same order of pages and the same bytes in every locale.
LC_ALL=C
export LC_ALL

cd "$folder"
mkdir -p feldkorb
state=$(mktemp -d feldkorb/.scan.XXXXXX)
progress=
trap 'rm -rf "$state"; [ -z "$progress" ] || kill "$progress" 2>/dev/null || :' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The machines, one a line: number, runs at once, login (":" is this one).
slots=0
count=0
printf '%s\n' "${logins:-:}" | while IFS= read -r login; do
  [ -n "$login" ] || continue
  n=$jobs
  case $login in
    [0-9]*/*)
      n=${login%%/*}
      login=${login#*/}
      ;;
  esac
  count=$((count + 1))
  printf '%s\t%s\t%s\n' "$count" "$n" "$login"
done >"$state/logins"
while IFS="	" read -r i n login; do slots=$((slots + n)); done <"$state/logins"
[ "$slots" -gt 0 ] || { echo "scan_folder.sh: no machine to run on" >&2; exit 2; }

# A JSON line for a page (ENVIRON: page, host, start and end; the status, the
# console text and the hint lines from the files named), or with key=1 the
# page's name as it stands in one. One process does it all: a page's own
# work is a few processes more than the program's run.
cat >"$state/json.awk" <<'AWK'
function str(s,   out, i, ch) {
  out = ""
  for (i = 1; i <= length(s); i++) {
    ch = substr(s, i, 1)
    out = out ((ch in esc) ? esc[ch] : ch)
  }
  return "\"" out "\""
}
BEGIN {
  for (i = 1; i < 32; i++) esc[sprintf("%c", i)] = sprintf("\\u%04x", i)
  esc["\t"] = "\\t"; esc["\n"] = "\\n"; esc["\r"] = "\\r"
  esc["\\"] = "\\\\"; esc["\""] = "\\\""
  if (ENVIRON["key"] == 1) { print str(ENVIRON["page"]); exit }
  hints = ""
  while (ENVIRON["hints"] != "" && (getline line < ENVIRON["hints"]) > 0)
    hints = hints (hints == "" ? "" : ",") str(line)
  status = ""
  if ((getline status < ENVIRON["statusfile"]) <= 0) status = ""
  if (status !~ /^[0-9]+$/) status = str(status)
  fields = "null"
  while (ENVIRON["console"] != "" && (getline line < ENVIRON["console"]) > 0) {
    sub(/\r$/, "", line)
    if (line ~ /^Gefunden: [0-9]+ Muster$/) {
      fields = line
      sub(/^Gefunden: /, "", fields)
      sub(/ Muster$/, "", fields)
    }
  }
  seconds = sprintf("%.3f", ENVIRON["end"] - ENVIRON["start"])
  printf "{\"page\":%s,\"status\":%s,\"fields\":%s,\"hints\":[%s],\"host\":%s,\"seconds\":%s}\n",
    str(ENVIRON["page"]), status, fields, hints, str(ENVIRON["host"]), seconds
}
AWK

# The pages done: those with a line, unless --again. A page not scanned is
# tried again.
summary=feldkorb/summary.jsonl
if [ "$again" -eq 1 ] || [ ! -f "$summary" ]; then
  : >"$summary"
elif grep -q '"status":"not scanned"' "$summary"; then
  grep -v '"status":"not scanned"' "$summary" >"$state/kept" || :
  mv "$state/kept" "$summary"
fi
sed -n 's/^{"page":\(".*"\),"status":.*/\1/p' "$summary" >"$state/done"

# What runs in the page's directory, here or on another machine: $1 the way
# (plain: the page lies at ../../$2; prepared: it lies here as $3), $3 the
# name the run is given. No single quotes, so that it travels quoted in them.
run='if [ "$1" = plain ]; then ln -s -- "../../$2" "$3" || exit 97; fi
command -v "${FELDKORB:-feldkorb}" >/dev/null 2>&1 || exit 98
status=0
setsid -w "${FELDKORB:-feldkorb}" "$3" </dev/null >console.txt 2>hint.txt || status=$?
echo "$status" >status
[ "$1" = prepared ] || rm -f -- "$3"
[ -s hint.txt ] || rm -f hint.txt'
# There: the page arrives as a tar stream in a directory of the same depth,
# and its directory goes back as one.
remote='t=$(mktemp -d) || exit 97
trap "rm -rf \"\$t\"" EXIT
mkdir "$t/feldkorb" "$t/feldkorb/run" || exit 97
if [ "$1" = plain ]; then tar -xf - -C "$t"; else tar -xf - -C "$t/feldkorb/run"; fi || exit 97
cd "$t/feldkorb/run" || exit 97
'"$run"'
tar -cf - .'
quote() {
  printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}
remote_command="sh -c $(quote "$remote") sh"

cat >"$state/job.sh" <<'JOB'
quote() {
  printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}
page=${1#./}
# A page named as one of the output files would be taken for it (names match
# without regard to case).
name=$page
case $page in
  [Ff][Ee][Ll][Dd][Mm][Aa][Rr][Kk].[Hh][Tt][Mm]) name=seite.htm ;;
esac
if [ -s "$state/done" ] && [ -f "feldkorb/$page/status" ] &&
  grep -qxF -- "$(key=1 page=$page awk -f "$state/json.awk")" "$state/done"; then
  exit 0
fi
start=$(date +%s.%N)
tmp=$(mktemp -d feldkorb/.run.XXXXXX) || exit 1
way=plain
host=:
if [ "$prepare" -eq 1 ]; then
  way=prepared
  if ! (cd "$tmp" && "$PREPARE_PAGE" "../../$page" "$name" 2>prepare.txt); then
    echo "not prepared" >"$tmp/status"
    way=
  fi
fi
tried=" "
while [ -n "$way" ]; do
  # A free place on a machine not yet tried for this page and not given up.
  got=
  alive=0
  while IFS="	" read -r i n login; do
    [ ! -e "$state/dead.$i" ] || continue
    case $tried in *" $i "*) continue ;; esac
    alive=1
    k=1
    while [ "$k" -le "$n" ]; do
      if mkdir "$state/slot.$i.$k" 2>/dev/null; then
        got=$i.$k
        break 2
      fi
      k=$((k + 1))
    done
  done <"$state/logins"
  if [ -z "$got" ]; then
    if [ "$alive" -eq 0 ]; then
      rm -f "$tmp.tar"
      echo "not scanned" >"$tmp/status"
      host=
      break
    fi
    sleep 0.05
    continue
  fi
  host=$login
  if [ "$login" = : ]; then
    host=local
    (cd "$tmp" && sh -c "$run" sh "$way" "$page" "$name") && ok=1 || ok=0
  else
    case $login in
      *" "*) ssh=$login ;;
      *) ssh="ssh -o BatchMode=yes $login" ;;
    esac
    ok=0
    # shellcheck disable=SC2086 # the ssh command is split into its words
    if { if [ "$way" = plain ]; then tar -cf - -- "$page"; else tar -cf - -C "$tmp" .; fi; } |
      $ssh "$remote_command $(quote "$way") $(quote "$page") $(quote "$name")" \
        >"$tmp.tar" 2>"$tmp.err" &&
      tar -xf "$tmp.tar" -C "$tmp" --no-same-owner 2>>"$tmp.err" && [ -f "$tmp/status" ]; then
      ok=1
    fi
    rm -f "$tmp.tar"
  fi
  rmdir "$state/slot.$got"
  [ "$ok" -eq 0 ] || break
  # This machine did not give the page back whole: not again, and the page
  # starts anew on another one.
  : >"$state/dead.$i"
  tried="$tried$i "
  if [ "$way" = plain ]; then
    rm -rf "$tmp" && mkdir "$tmp"
  else
    rm -f "$tmp/status" "$tmp/console.txt" "$tmp/hint.txt" "$tmp/FELDKORB."* "$tmp/FELDMARK."*
  fi
done
[ ! -e "$tmp.err" ] || rm -f "$tmp.err"
console=
[ ! -f "$tmp/console.txt" ] || console=$tmp/console.txt
hints=
[ ! -f "$tmp/hint.txt" ] || hints=$tmp/hint.txt
page=$page statusfile=$tmp/status console=$console hints=$hints host=$host start=$start \
  end=$(date +%s.%N) awk -f "$state/json.awk" >"$tmp.json"
# The directory whole in place, then its line in one write.
old=
if [ -e "feldkorb/$page" ] || [ -L "feldkorb/$page" ]; then
  old=$(mktemp -d feldkorb/.old.XXXXXX)
  mv -- "feldkorb/$page" "$old/"
fi
mv -- "$tmp" "feldkorb/$page"
[ -z "$old" ] || rm -rf "$old"
# cat writes the line with one write however long it is (a shell's printf
# may not), so lines of jobs side by side never mix.
cat "$tmp.json" >>feldkorb/summary.jsonl
rm -f "$tmp.json"
JOB
export FELDKORB PREPARE_PAGE prepare state run remote_command

# On a terminal: pages done of all, the rate and the time left, one line.
total=$(find . -maxdepth 1 -type f \( -iname '*.html' -o -iname '*.htm' \) | wc -l)
show_progress() {
  awk -v done="$(wc -l <"$summary")" -v total="$total" -v base="$1" -v start="$2" \
    -v now="$(date +%s.%N)" 'BEGIN {
      rate = now > start ? (done - base) / (now - start) : 0
      left = rate > 0 ? sprintf("%d s", (total - done) / rate + 0.5) : "?"
      printf "\r%d of %d pages, %.1f pages/s, %s left   ", done, total, rate, left
    }' >&2
}
if [ -t 2 ]; then
  base=$(wc -l <"$summary")
  begun=$(date +%s.%N)
  (
    trap 'exit 0' TERM
    while :; do
      show_progress "$base" "$begun"
      sleep 0.5
    done
  ) &
  progress=$!
fi

# setsid: the runs have no controlling terminal, so none clears yours.
find . -maxdepth 1 -type f \( -iname '*.html' -o -iname '*.htm' \) -print0 |
  case $runner in
    parallel) parallel --will-cite -0 -r -q -j "$slots" sh "$state/job.sh" {} ;;
    *) xargs -0 -r -n 1 -P "$slots" sh "$state/job.sh" ;;
  esac || :
if [ -n "$progress" ]; then
  kill "$progress" 2>/dev/null || :
  wait "$progress" 2>/dev/null || :
  progress=
  show_progress "$base" "$begun"
  echo >&2
fi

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
    "not scanned") printf '%s: not scanned: no machine gave it back whole\n' "$dir" ;;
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
