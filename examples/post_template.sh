#!/bin/sh
# Posts a filled-in template back to its form: every key=value line of a
# FELDKORB.VGL (CR LF line ends, as feldkorb writes them; empty lines are
# skipped) becomes one field of an application/x-www-form-urlencoded POST,
# in the order of the lines, key and value percent-encoded.
#
#   post_template.sh FELDKORB.VGL URL [CURL_OPTION...]
#
# The URL is the form's address (its action). curl fails on an HTTP error
# status; its exit status is the script's.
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
while IFS= read -r line || [ -n "$line" ]; do
  line=${line%"$cr"}
  [ -n "$line" ] || continue
  case $line in
    *=*) ;;
    *)
      echo "post_template: not a key=value line: $line" >&2
      exit 2
      ;;
  esac
  set -- "$@" --data-urlencode "$(encode "${line%%=*}")=${line#*=}"
done <"$template"

exec curl --silent --show-error --fail "$@" "$url"
