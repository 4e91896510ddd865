#!/bin/sh
# examples/post_template.sh end to end: a filled-in FELDKORB.VGL of the worked
# example (CR LF lines, a byte order mark in front) is posted to a form server
# on 127.0.0.1 that records what it received; every field must arrive, in
# order, as it was written, by POST and with -G by GET. Lines without a key
# or with an LF inside are refused with their numbers, before curl runs.
#
#   post_template_test.sh SOURCE_DIR [SCRIPT]
#
# SCRIPT is the poster to test (default examples/post_template.sh; a .py is
# run by /usr/bin/python3, as examples/post_template.py without a map).
#
# Needs python3 and curl; exits 77 (skipped) without them.
set -u

source=${1:?source directory}
script=${2:-$source/examples/post_template.sh}
post() {
  case $script in
    *.py) /usr/bin/python3 "$script" "$@" ;;
    *) sh "$script" "$@" ;;
  esac
}
case $script in
  *.py)
    [ -x /usr/bin/python3 ] || {
      echo "post_template_test: /usr/bin/python3 not found, skipped" >&2
      exit 77
    }
    ;;
esac
for tool in python3 curl; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "post_template_test: $tool not found, skipped" >&2
    exit 77
  }
done
scratch=$(mktemp -d) || exit 1
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

failed=0
fail() {
  echo "post_template_test: $*" >&2
  failed=1
}

# start_server: a form server for one request; sets $server and $port.
start_server() {
  rm -f "$scratch/port" "$scratch/record"
  python3 "$source/tests/form_server.py" "$scratch/port" "$scratch/record" 60 &
  server=$!
  tries=0
  while [ ! -s "$scratch/port" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 200 ] || { fail "the form server did not start"; exit 1; }
    sleep 0.05
  done
  port=$(cat "$scratch/port")
}

# decode: the fields of form data on standard input, decoded, one key=value
# line each.
decode() {
  python3 -c '
import sys, urllib.parse
body = sys.stdin.buffer.read().decode("ascii")  # all of it percent-encoded
for key, value in urllib.parse.parse_qsl(body, keep_blank_values=True, strict_parsing=True):
    sys.stdout.buffer.write(f"{key}={value}\n".encode())
'
}

# Filled in: blanks, umlauts, the characters of the form encoding itself, an
# equals sign in a value, an empty value, an @ (which curl would take as a
# file to read) at the start of a value and of a key, a key that needs
# encoding. Saved by an editor that put a byte order mark in front.
printf '%s\r\n' \
  'vorname=Anna-Lena Müller' \
  'bemerkung=Bitte "klingeln" & warten: 100% = sicher + schnell' \
  'farbe=gruen' \
  'extrasGlasWasser=Ja' \
  'extrasBrot=Nein' \
  'leer=' \
  'email=@anna@example.org' \
  '@SalzΦ&Pfeffer=Ja' >"$scratch/fields.expected.crlf"
printf '\r\n' >>"$scratch/fields.expected.crlf"
{
  printf '\357\273\277'
  cat "$scratch/fields.expected.crlf"
} >"$scratch/FELDKORB.VGL"
tr -d '\r' <"$scratch/fields.expected.crlf" | grep -v '^$' >"$scratch/fields.expected"

start_server
post "$scratch/FELDKORB.VGL" "http://127.0.0.1:$port/senden" \
  >"$scratch/answer" 2>"$scratch/errors" || fail "post_template.sh failed: $(cat "$scratch/errors")"
wait "$server"
server=
[ "$(cat "$scratch/answer")" = ok ] || fail "the answer was: $(cat "$scratch/answer")"

head -n 2 "$scratch/record" >"$scratch/head"
printf 'POST /senden\napplication/x-www-form-urlencoded\n' | cmp -s - "$scratch/head" ||
  fail "request: $(cat "$scratch/head")"
tail -n +3 "$scratch/record" | decode >"$scratch/fields" ||
  fail "the body is not form data: $(tail -n +3 "$scratch/record")"
cmp "$scratch/fields.expected" "$scratch/fields" >&2 || {
  cat "$scratch/fields" >&2
  fail "the fields received differ from the template"
}

# With -G the same fields go out as the query of a GET.
start_server
post "$scratch/FELDKORB.VGL" "http://127.0.0.1:$port/suche" -G \
  >"$scratch/answer" 2>"$scratch/errors" || fail "-G: post_template.sh failed: $(cat "$scratch/errors")"
wait "$server"
server=
request=$(head -n 1 "$scratch/record")
case $request in
  "GET /suche?"*) ;;
  *) fail "-G: the request was $request" ;;
esac
[ "$(wc -l <"$scratch/record")" -eq 2 ] || fail "-G: a body was sent: $(tail -n +3 "$scratch/record")"
printf '%s' "${request#GET /suche\?}" | decode >"$scratch/fields" ||
  fail "-G: the query is not form data: $request"
cmp "$scratch/fields.expected" "$scratch/fields" >&2 || fail "-G: the fields received differ from the template"

# What is refused, and what is taken, is seen by a curl that only writes
# down its arguments.
mkdir "$scratch/bin" || exit 1
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s"\n' "$scratch/curl.args" >"$scratch/bin/curl"
chmod +x "$scratch/bin/curl"
# check NAME STATUS SAID ARGUMENTS: the template $scratch/t gives STATUS, SAID
# on standard error and curl's ARGUMENTS (one a line; none: curl not run).
check() {
  rm -f "$scratch/curl.args"
  status=0
  PATH=$scratch/bin:$PATH post "$scratch/t" http://127.0.0.1:9/f \
    >"$scratch/said" 2>"$scratch/told" || status=$?
  [ "$status" -eq "$2" ] || fail "$1: status $status, not $2"
  printf '%s' "$3" | cmp -s - "$scratch/told" || fail "$1: said: $(cat "$scratch/told")"
  if [ -z "$4" ]; then
    [ ! -e "$scratch/curl.args" ] || fail "$1: curl was run: $(cat "$scratch/curl.args")"
  else
    printf '%s' "$4" | cmp -s - "$scratch/curl.args" || fail "$1: curl got: $(cat "$scratch/curl.args")"
  fi
}
posted='--silent
--show-error
--fail
--data-urlencode
vorname=A
--data-urlencode
farbe=b c
http://127.0.0.1:9/f
'
printf 'vorname=A\r\nfarbe=b c\r\n=x\r\n' >"$scratch/t"
check "no key" 2 "post_template: line 3: no key before '=': =x; nothing was posted
" ""
printf 'vorname=A\r\nbemerkung=zwei\nZeilen\r\nfarbe=b c\r\n' >"$scratch/t"
check "an LF in a value" 2 "post_template: line 2: the value of bemerkung holds an LF; nothing was posted
" ""
printf 'vorname=A\r\n\r\nzwei\nZeilen=1\r\n' >"$scratch/t"
check "an LF in a line" 2 "post_template: line 3: the line holds an LF; nothing was posted
" ""
printf '\357\273\277kaputt\r\n' >"$scratch/t"
check "no equals sign" 2 "post_template: line 1: not a key=value line: kaputt; nothing was posted
" ""
printf 'vorname=A\nfarbe=b c\n' >"$scratch/t"
check "LF line ends" 0 "" "$posted"
printf '\357\273\277vorname=A\r\nfarbe=b c' >"$scratch/t"
check "no line end at the end" 0 "" "$posted"
printf 'vorname=A\r\nfarbe=b c\n' >"$scratch/t"
check "an LF at the end" 0 "" "$posted"

[ "$failed" -eq 0 ] && echo "post_template_test: 8 fields posted and received as written, by POST and by GET"
exit "$failed"
