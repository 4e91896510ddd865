#!/bin/sh
# Installs the build tree into a temporary prefix and runs the installed
# program on the worked example page.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
#
# The installed tree must hold exactly bin/feldkorb,
# libexec/feldkorb/command and share/man/man1/feldkorb.1, and the installed
# program must find its own command interpreter and give the worked
# example's five files and console text.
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

# The installed program runs the worked example as the build tree's does.
sh "$source/tests/example_test.sh" "$prefix/bin/feldkorb" "$source/examples/beispiel.html" \
  "$source/tests/expected/beispiel" >&2 || fail "the installed feldkorb did not run as expected"
echo "install_test: installed tree and run as expected"
