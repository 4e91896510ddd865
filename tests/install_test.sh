#!/bin/sh
# Installs the build tree into a temporary prefix, runs the installed program
# on the worked example page, builds a package with cpack (which writes
# CMake's install_manifest.txt again with its own paths) and removes the
# install with the uninstall target.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
#
# The installed tree must hold exactly bin/feldkorb,
# libexec/feldkorb/command, share/man/man1/feldkorb.1 and the examples under
# share/doc/feldkorb/examples; the installed program must find its own
# command interpreter and give the worked example's five files and console
# text. After the uninstall the prefix must be as it was before the install:
# a directory that was there and a file of someone else's stay, everything
# else goes, also from a second prefix installed to.
set -u

build=${1:?build directory}
source=${2:?source directory}

scratch=$(mktemp -d) || exit 1
# The build tree's own manifests are put back as they were: the test's
# installs are no one else's business.
manifest=$build/feldkorb_installed.txt
cmake_manifest=$build/install_manifest.txt
for file in "$manifest" "$cmake_manifest"; do
  [ ! -e "$file" ] || mv "$file" "$scratch/$(basename "$file").saved" || exit 1
done
restore() {
  for file in "$manifest" "$cmake_manifest"; do
    rm -f "$file"
    [ ! -e "$scratch/$(basename "$file").saved" ] || mv "$scratch/$(basename "$file").saved" "$file"
  done
  rm -rf "$scratch"
}
trap restore EXIT
trap 'exit 1' HUP INT TERM

fail() {
  echo "install_test: $*" >&2
  exit 1
}

prefix=$scratch/prefix
# Before the install: a directory of the tree that is there already, and a
# file that is not the program's.
mkdir -p "$prefix/share/man" "$prefix/bin" || exit 1
echo other >"$prefix/bin/other"
(cd "$prefix" && find . | LC_ALL=C sort) >"$scratch/before"

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || {
  cat "$scratch/install.log" >&2
  fail "cmake --install failed"
}

# Exactly these files, and no other file, link or special file.
installed="./bin/feldkorb ./libexec/feldkorb/command ./share/doc/feldkorb/examples/altseite.html
./share/doc/feldkorb/examples/anmeldung.html
./share/doc/feldkorb/examples/beispiel.html ./share/doc/feldkorb/examples/bestellung.html
./share/doc/feldkorb/examples/kontakt.html ./share/doc/feldkorb/examples/post_template.py
./share/doc/feldkorb/examples/post_template.sh
./share/doc/feldkorb/examples/prepare_page.py ./share/doc/feldkorb/examples/scan_folder.sh
./share/man/man1/feldkorb.1"
(cd "$prefix" && find . ! -type d ! -path ./bin/other | LC_ALL=C sort) >"$scratch/tree" ||
  fail "cannot list $prefix"
printf '%s\n' $installed >"$scratch/tree.expected"
cmp -s "$scratch/tree" "$scratch/tree.expected" || {
  echo "installed files:" >&2
  cat "$scratch/tree" >&2
  fail "the installed tree is not: $installed"
}
for example in $installed; do
  case $example in
    */examples/*) cmp -s "$prefix/$example" "$source/examples/${example##*/}" ||
      fail "$example is not examples/${example##*/}" ;;
  esac
done
for script in scan_folder.sh post_template.sh post_template.py prepare_page.py; do
  [ -x "$prefix/share/doc/feldkorb/examples/$script" ] || fail "$script is not executable"
done
[ -x "$prefix/bin/feldkorb" ] || fail "bin/feldkorb is not executable"
[ -x "$prefix/libexec/feldkorb/command" ] || fail "libexec/feldkorb/command is not executable"

# The installed program runs the worked example as the build tree's does.
sh "$source/tests/example_test.sh" "$prefix/bin/feldkorb" "$source/examples/beispiel.html" \
  "$source/tests/expected/beispiel" >&2 || fail "the installed feldkorb did not run as expected"

# The install's own manifest: every file, and the directories it made.
{
  for file in $installed; do echo "file $prefix/${file#./}"; done
  for dir in bin/ libexec/feldkorb libexec share/man/man1 share/doc/feldkorb/examples \
    share/doc/feldkorb share/doc; do
    [ "$dir" = bin/ ] || echo "dir $prefix/$dir"
  done
} | LC_ALL=C sort >"$scratch/manifest.expected"
LC_ALL=C sort "$manifest" | cmp -s - "$scratch/manifest.expected" || {
  cat "$manifest" >&2
  fail "$manifest does not list the files and the new directories"
}

# A second prefix, which did not exist before the install.
second=$scratch/second
cmake --install "$build" --prefix "$second" >"$scratch/install.log" 2>&1 || {
  cat "$scratch/install.log" >&2
  fail "cmake --install to a second prefix failed"
}
cp "$manifest" "$scratch/manifest.installed"

# cpack runs the install rules into its own staging tree and writes CMake's
# install_manifest.txt again, with /usr paths; the uninstall must not follow it.
if command -v cpack >/dev/null 2>&1; then
  cpack --config "$build/CPackConfig.cmake" -G TGZ -B "$scratch/package" >"$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log" >&2
    fail "cpack -G TGZ failed"
  }
  grep -q '^/.*/_CPack_Packages/.*/usr/bin/feldkorb$' "$cmake_manifest" ||
    fail "cpack did not write install_manifest.txt with its paths: $(head -n 1 "$cmake_manifest")"
  cmp -s "$manifest" "$scratch/manifest.installed" || fail "cpack changed $manifest"
else
  echo "install_test: no cpack here; the uninstall is tested without a package build" >&2
fi

cmake --build "$build" --target uninstall >"$scratch/uninstall.log" 2>&1 || {
  cat "$scratch/uninstall.log" >&2
  fail "the uninstall target failed"
}
(cd "$prefix" && find . | LC_ALL=C sort) >"$scratch/after"
cmp -s "$scratch/before" "$scratch/after" || {
  diff "$scratch/before" "$scratch/after" >&2
  fail "the uninstall did not leave $prefix as it was before the install"
}
[ "$(cat "$prefix/bin/other")" = other ] || fail "the uninstall changed bin/other"
[ "$(cd "$second" && find . | tr '\n' ' ')" = ". " ] ||
  fail "the uninstall left in the second prefix: $(cd "$second" && find . | tr '\n' ' ')"
[ ! -e "$manifest" ] || fail "the uninstall left $manifest"
cmake --build "$build" --target uninstall >"$scratch/uninstall.log" 2>&1 ||
  fail "the uninstall target failed with nothing installed: $(cat "$scratch/uninstall.log")"
grep -q 'Nothing to remove' "$scratch/uninstall.log" ||
  fail "a second uninstall said: $(cat "$scratch/uninstall.log")"
echo "install_test: installed, run, packaged and removed as expected"
