#!/bin/sh
# Posts a filled-in template back to its form: every key=value line of a
# FELDKORB.VGL (CR LF line ends, as feldkorb writes them, or LF alone; empty
# lines are skipped) becomes one field of an application/x-www-form-urlencoded
# POST, in the order of the lines, key and value percent-encoded, exactly as
# the line stands: the key up to the first '=', the value after it.
#
#   post_template.sh FELDKORB.VGL URL [CURL_OPTION...]
#
# The URL is the form's address (its action); -G sends the fields as the
# query of a GET instead, for a form with method="get". curl fails on an HTTP
# error status; its exit status is the script's. A line without a key
# ("=x"), a line without '=' and a value that holds an LF (a line of a CR LF
# template that ends in LF alone) are refused with the line's number and exit
# status 2, before anything is posted. A byte order mark at the start of the
# file is dropped.
set -eu

usage="usage: post_template.sh FELDKORB.VGL URL [CURL_OPTION...]"
template=${1:?$usage}
url=${2:?$usage}
shift 2

# curl --data-urlencode encodes the value only; the key is encoded here.
encode() {
  printf '%s' "$1" | od -An -v -tx1 | tr -s ' \n' '\n\n' | while read -r hex; do
    case $hex in
      '') ;;
      3[0-9] | 4[1-9a-f] | 5[0-9a] | 6[1-9a-f] | 7[0-9a] | 2d | 2e | 5f | 7e)
        printf "\\$(printf '%03o' "0x$hex")" ;;
      *) printf '%%%s' "$(echo "$hex" | tr a-f A-F)" ;;
    esac
  done
}

cr=$(printf '\r')
bom=$(printf '\357\273\277')
refuse() {
  echo "post_template: line $number: $*; nothing was posted" >&2
  exit 2
}
# feldkorb ends its lines in CR LF, and a line of the page that held an LF
# keeps it: in such a template an LF alone stands inside a value. A template
# saved with LF line ends alone has no CR at all.
crlf=0
if grep -q "$cr" "$template"; then crlf=1; fi
# Reads the next line into $next; $more is 1 when there was one.
read_next() {
  more=1
  IFS= read -r next || [ -n "$next" ] || more=0
}
number=0
{
  read_next
  while [ "$more" -eq 1 ]; do
    line=$next
    read_next
    number=$((number + 1))
    # An editor may have saved the template with a byte order mark.
    [ "$number" -gt 1 ] || line=${line#"$bom"}
    case $line in
      *"$cr") line=${line%"$cr"} ;;
      *)
        if [ "$crlf" -eq 1 ] && [ "$more" -eq 1 ]; then
          case $line in
            *=*) refuse "the value of ${line%%=*} holds an LF" ;;
            *) refuse "the line holds an LF" ;;
          esac
        fi
        ;;
    esac
    [ -n "$line" ] || continue
    case $line in
      =*) refuse "no key before '=': $line" ;;
      *=*) ;;
      *) refuse "not a key=value line: $line" ;;
    esac
    set -- "$@" --data-urlencode "$(encode "${line%%=*}")=${line#*=}"
  done
} <"$template"

exec curl --silent --show-error --fail "$@" "$url"
