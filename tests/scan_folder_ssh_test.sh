#!/bin/sh
# examples/scan_folder.sh over two machines: two sshd servers of the test's
# own on 127.0.0.1, with host keys and a user key made here and key-only
# login, stand for them. A folder scanned over both gives, page for page, the
# same directories, files and summary lines (but host and seconds) as a scan
# on this machine alone, through GNU parallel and through xargs; a server
# killed mid-scan loses no page, and its pages come back from the other one.
# Exits 77 where sshd or ssh cannot run here.
#
#   scan_folder_ssh_test.sh FELDKORB SOURCE_DIR
set -u

program=${1:?feldkorb program}
source=${2:?source directory}
case $program in /*) ;; *) program=$(pwd)/$program ;; esac
sshd=$(command -v sshd || echo /usr/sbin/sshd)
skip() {
  echo "scan_folder_ssh_test: skipped: $*"
  exit 77
}
[ -x "$sshd" ] || skip "no sshd (apt-get install openssh-server)"
command -v ssh >/dev/null 2>&1 || skip "no ssh (apt-get install openssh-client)"
command -v jq >/dev/null 2>&1 || skip "no jq (apt-get install jq)"
command -v python3 >/dev/null 2>&1 || skip "no python3 to find free ports"

# sshd wants its empty directory, which the system's service makes at boot.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  mkdir -m 0755 /run/sshd || skip "cannot make /run/sshd"
fi

scratch=$(mktemp -d) || exit 1
servers=
# Every server, with the sessions it started, ends with the test
# (stop_server comes with the servers, below).
cleanup() {
  for pid in $servers; do stop_server "$pid"; done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

failed=0
fail() {
  echo "scan_folder_ssh_test: $*" >&2
  failed=1
}

# The remote feldkorb: the program, and on the slow server the program after
# a pause, so that pages are under way there when it is killed.
printf '#!/bin/sh\nsleep 0.3\nexec "%s" "$@"\n' "$program" >"$scratch/slow_feldkorb"
chmod +x "$scratch/slow_feldkorb"
. "$source/tests/loopback_sshd.sh"
start_server one "$scratch/slow_feldkorb"
start_server two "$program"
one="ssh -F $scratch/ssh_config one"
two="ssh -F $scratch/ssh_config two"

# The pages: the example pages, a page with LF ends (a hint), an empty page
# (status 62), names with a blank, a quote and a backslash, and copies
# enough to keep both servers busy.
pages=$scratch/pages
mkdir "$pages" || exit 1
cp "$source"/examples/*.html "$pages/" || exit 1
sed 's/\r$//' "$source/examples/beispiel.html" >"$pages/lf.html"
: >"$pages/leer.htm"
cp "$source/examples/kontakt.html" "$pages/mit blank.html"
cp "$source/examples/kontakt.html" "$pages/it's \"so\" \\ here.html"
for n in 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20; do
  cp "$source/examples/bestellung.html" "$pages/kopie-$n.html"
done

export LC_ALL=C
# scan NAME [OPTIONS]: a copy of the pages scanned into $scratch/NAME.
scan() {
  name=$1
  shift
  cp -R "$pages" "$scratch/$name" || exit 1
  status=0
  FELDKORB=$program timeout 120 sh "$source/examples/scan_folder.sh" "$@" "$scratch/$name" 2 \
    >"$scratch/$name.said" 2>"$scratch/$name.err" || status=$?
  [ "$status" -eq 1 ] || fail "$name: status $status, not 1 (for the empty page): $(cat "$scratch/$name.err")"
  [ ! -s "$scratch/$name.err" ] || fail "$name: standard error: $(cat "$scratch/$name.err")"
}
# same NAME: the same directories, files and summary lines (without host and
# seconds) as the scan here, and what the script said; no temporary left.
same() {
  diff -rq -x summary.jsonl "$scratch/local/feldkorb" "$scratch/$1/feldkorb" >&2 ||
    fail "$1: the page directories differ from those of the scan here"
  cmp -s "$scratch/local.said" "$scratch/$1.said" || fail "$1: said $(cat "$scratch/$1.said")"
  for run in local "$1"; do
    jq -c 'del(.host, .seconds)' "$scratch/$run/feldkorb/summary.jsonl" | sort >"$scratch/$run.lines" ||
      fail "$run: summary.jsonl is not JSON"
  done
  cmp -s "$scratch/local.lines" "$scratch/$1.lines" || {
    diff "$scratch/local.lines" "$scratch/$1.lines" >&2
    fail "$1: the summary lines differ from those of the scan here"
  }
  [ "$(ls -A "$scratch/$1/feldkorb" | grep -c '^\.')" -eq 0 ] || fail "$1: a temporary is left"
}

SCAN_FOLDER_RUNNER=xargs scan local
[ "$(wc -l <"$scratch/local/feldkorb/summary.jsonl")" -eq 29 ] || fail "local: not 29 summary lines"
[ "$(jq -r .host "$scratch/local/feldkorb/summary.jsonl" | sort -u)" = local ] || fail "local: not run here"
quoted=$(jq -r --arg p "it's \"so\" \\ here.html" 'select(.page == $p) | .status' \
  "$scratch/local/feldkorb/summary.jsonl")
[ "$quoted" = 52 ] || fail "local: the page with a quote is not named right: $quoted"

if command -v parallel >/dev/null 2>&1; then
  SCAN_FOLDER_RUNNER=parallel scan local-parallel
  same local-parallel
  SCAN_FOLDER_RUNNER=parallel scan both --sshlogin "$one" --sshlogin "$two"
  same both
  [ "$(jq -r .host "$scratch/both/feldkorb/summary.jsonl" | sort -u | tr '\n' '|')" = "$one|$two|" ] ||
    fail "both: not run on both servers: $(jq -r .host "$scratch/both/feldkorb/summary.jsonl" | sort | uniq -c)"
else
  echo "scan_folder_ssh_test: GNU parallel is not installed; only xargs is tried"
fi
printf '%s\n' "# the two servers" "1/$one" "$two" >"$scratch/logins"
SCAN_FOLDER_RUNNER=xargs scan both-xargs --sshloginfile "$scratch/logins"
same both-xargs

# A server killed mid-scan: once the slow one has given back a page, it goes
# with its sessions; every page is there all the same.
(
  while ! grep -q '"host":"ssh -F [^"]* one"' "$scratch/killed/feldkorb/summary.jsonl" 2>/dev/null; do
    sleep 0.05
  done
  stop_server "$pid_one"
) &
killer=$!
scan killed --sshlogin "$one" --sshlogin "$two"
kill "$killer" 2>/dev/null
wait "$killer"
same killed
kill -0 "$pid_one" 2>/dev/null && fail "killed: the server was not killed mid-scan"
[ "$(jq -r .host "$scratch/killed/feldkorb/summary.jsonl" | grep -c ' two$')" -gt 14 ] ||
  fail "killed: the other server did not take over"

# Both gone: every page is named as not scanned, and a rerun once a server
# is back scans only those.
stop_server "$pid_two"
cp -R "$pages" "$scratch/gone" || exit 1
status=0
FELDKORB=$program timeout 120 sh "$source/examples/scan_folder.sh" --sshlogin "$two" "$scratch/gone" 2 \
  >"$scratch/gone.said" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "gone: status $status"
[ "$(grep -c ': not scanned: no machine gave it back whole$' "$scratch/gone.said")" -eq 29 ] ||
  fail "gone: said $(cat "$scratch/gone.said")"
[ "$(jq -r .status "$scratch/gone/feldkorb/summary.jsonl" | sort -u)" = "not scanned" ] ||
  fail "gone: the summary lines are not all 'not scanned'"
SCAN_FOLDER_RUNNER=xargs FELDKORB=$program timeout 120 sh "$source/examples/scan_folder.sh" "$scratch/gone" 2 \
  >"$scratch/gone.said" 2>&1
cp "$scratch/local.said" "$scratch/gone.expected"
cmp -s "$scratch/gone.expected" "$scratch/gone.said" || fail "gone, then here: said $(cat "$scratch/gone.said")"
mv "$scratch/gone" "$scratch/gone-here"
mv "$scratch/gone.said" "$scratch/gone-here.said"
same gone-here

[ "$failed" -eq 0 ] && echo "scan_folder_ssh_test: 29 pages over two servers as on one machine, a killed server lost none"
exit "$failed"
