#!/bin/sh
# Runs one of the browser tests with the system's Python 3, whose Debian
# packages (python3-html5lib) the prepared way uses; skipped without it.
#
#   run.sh SCRIPT [ARGUMENT...]
[ -x /usr/bin/python3 ] || {
  echo "browser tests: /usr/bin/python3 not found, skipped" >&2
  exit 77
}
exec /usr/bin/python3 "$@"
