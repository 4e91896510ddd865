#!/bin/sh
# Installs the build tree into a temporary prefix and runs the installed
# program on the worked example page.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
#
# The installed tree must hold exactly bin/feldkorb,
# libexec/feldkorb/command and share/man/man1/feldkorb.1, and the installed
# program must find its own command interpreter and write the plain template.
set -u

build=${1:?build directory}
source=${2:?source directory}

scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM

fail() {
  echo "install_test: $*" >&2
  exit 1
}

prefix=$scratch/prefix
work=$scratch/work
mkdir "$work" || fail "cannot make $work"

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || {
  cat "$scratch/install.log" >&2
  fail "cmake --install failed"
}

# Exactly the three files, and no other file, link or special file.
(cd "$prefix" && find . ! -type d | LC_ALL=C sort) >"$scratch/tree" || fail "cannot list $prefix"
printf '%s\n' ./bin/feldkorb ./libexec/feldkorb/command ./share/man/man1/feldkorb.1 >"$scratch/tree.expected"
cmp -s "$scratch/tree" "$scratch/tree.expected" || {
  echo "installed files:" >&2
  cat "$scratch/tree" >&2
  fail "the installed tree is not bin/feldkorb, libexec/feldkorb/command, share/man/man1/feldkorb.1"
}
[ -x "$prefix/bin/feldkorb" ] || fail "bin/feldkorb is not executable"
[ -x "$prefix/libexec/feldkorb/command" ] || fail "libexec/feldkorb/command is not executable"

# A session of its own, so the run has no controlling terminal; COMSPEC unset,
# so the program's own interpreter does the copy.
status=0
(cd "$work" && env -u COMSPEC setsid -w "$prefix/bin/feldkorb" "$source/examples/beispiel.html" \
  </dev/null >"$scratch/console" 2>"$scratch/errors") || status=$?
[ "$status" -eq 0 ] || {
  cat "$scratch/console" "$scratch/errors" >&2
  fail "the installed feldkorb ended with status $status"
}

printf 'vorname=\r\nbemerkung=keine\r\nfarbe=gruen\r\nextrasGlasWasser=Nein\r\nextrasBrot=Nein\r\n' \
  >"$scratch/vgl.expected"
[ -f "$work/FELDKORB.VGL" ] || fail "no FELDKORB.VGL was written"
cmp "$work/FELDKORB.VGL" "$scratch/vgl.expected" >&2 || {
  od -c "$work/FELDKORB.VGL" >&2
  fail "FELDKORB.VGL differs from the expected plain template"
}
cmp -s "$work/FELDKORB.INP" "$source/examples/beispiel.html" || fail "FELDKORB.INP is not a copy of the page"
[ ! -s "$scratch/errors" ] || {
  cat "$scratch/errors" >&2
  fail "the run wrote to standard error"
}
echo "install_test: installed tree and run as expected"
