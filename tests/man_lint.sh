#!/bin/sh
# The manual page must format without a single warning:
#
#   man_lint.sh doc/feldkorb.1
#
# groff is required; mandoc and man are used when they are installed.
set -u

page=${1:?manual page}
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM
failed=0

check() {
  name=$1
  shift
  if ! "$@" >"$scratch/out" 2>"$scratch/err"; then
    echo "man_lint: $name failed" >&2
    cat "$scratch/err" >&2
    failed=1
  elif [ -s "$scratch/err" ]; then
    echo "man_lint: $name warns:" >&2
    cat "$scratch/err" >&2
    failed=1
  else
    echo "man_lint: $name: no warnings"
  fi
}

check "groff -ww -man -z" groff -ww -man -z "$page"
if command -v mandoc >/dev/null 2>&1; then
  # mandoc writes its findings to standard output.
  if ! mandoc -T lint -W all "$page" >"$scratch/lint" 2>&1 || [ -s "$scratch/lint" ]; then
    echo "man_lint: mandoc -T lint:" >&2
    cat "$scratch/lint" >&2
    failed=1
  else
    echo "man_lint: mandoc -T lint -W all: no findings"
  fi
fi
if command -v man >/dev/null 2>&1; then
  check "man -l" env LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=all -l "$page"
  grep -q 'Gefunden: 4 Muster' "$scratch/out" || {
    echo "man_lint: man -l did not render the page" >&2
    failed=1
  }
fi
exit "$failed"
