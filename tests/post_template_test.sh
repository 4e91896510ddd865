#!/bin/sh
# examples/post_template.sh end to end: a filled-in FELDKORB.VGL of the worked
# example (CR LF lines) is posted to a form server on 127.0.0.1 that records
# what it received; every field must arrive, in order, as it was written.
#
#   post_template_test.sh SOURCE_DIR
#
# Needs python3 and curl; exits 77 (skipped) without them.
set -u

source=${1:?source directory}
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

fail() {
  echo "post_template_test: $*" >&2
  exit 1
}

# Filled in: blanks, umlauts, the characters of the form encoding itself, an
# equals sign in a value, an empty value, an @ (which curl would take as a
# file to read) at the start of a value and of a key, a key that needs
# encoding.
printf '%s\r\n' \
  'vorname=Anna-Lena Müller' \
  'bemerkung=Bitte "klingeln" & warten: 100% = sicher + schnell' \
  'farbe=gruen' \
  'extrasGlasWasser=Ja' \
  'extrasBrot=Nein' \
  'leer=' \
  'email=@anna@example.org' \
  '@SalzΦ&Pfeffer=Ja' >"$scratch/FELDKORB.VGL"
printf '\r\n' >>"$scratch/FELDKORB.VGL"

python3 "$source/tests/form_server.py" "$scratch/port" "$scratch/record" 60 &
server=$!
tries=0
while [ ! -s "$scratch/port" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 200 ] || fail "the form server did not start"
  sleep 0.05
done
port=$(cat "$scratch/port")

sh "$source/examples/post_template.sh" "$scratch/FELDKORB.VGL" "http://127.0.0.1:$port/senden" \
  >"$scratch/answer" 2>"$scratch/errors" || fail "post_template.sh failed: $(cat "$scratch/errors")"
wait "$server"
server=
[ "$(cat "$scratch/answer")" = ok ] || fail "the answer was: $(cat "$scratch/answer")"

head -n 2 "$scratch/record" >"$scratch/head"
printf 'POST /senden\napplication/x-www-form-urlencoded\n' | cmp -s - "$scratch/head" ||
  fail "request: $(cat "$scratch/head")"
# The fields as the form sees them, decoded, one key=value line each.
tail -n +3 "$scratch/record" | python3 -c '
import sys, urllib.parse
body = sys.stdin.buffer.read().decode("ascii")  # all of it percent-encoded
for key, value in urllib.parse.parse_qsl(body, keep_blank_values=True, strict_parsing=True):
    sys.stdout.buffer.write(f"{key}={value}\n".encode())
' >"$scratch/fields" || fail "the body is not form data: $(tail -n +3 "$scratch/record")"
tr -d '\r' <"$scratch/FELDKORB.VGL" | grep -v '^$' | cmp - "$scratch/fields" >&2 || {
  cat "$scratch/fields" >&2
  fail "the fields received differ from the template"
}
echo "post_template_test: 8 fields posted and received as written"
