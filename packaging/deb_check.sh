#!/bin/sh
# Builds the Debian package, installs it, runs the installed program on the
# worked example page, removes the package again and checks that nothing of
# it is left. The package holds the program, its interpreter, the manual page
# and the examples (under /usr/share/doc/feldkorb/examples). Run as root on a Debian machine:
#
#   packaging/deb_check.sh BUILD_DIR [SOURCE_DIR]
#
# BUILD_DIR is a configured and built tree; SOURCE_DIR defaults to the
# directory above this script. Exits non-zero on the first failure; a package
# installed by this script is removed again also when a check fails.
#
# Needs (Debian 12): cmake g++ make (to build; libgtest-dev only for the
# tests, not with -DBUILD_TESTING=OFF), dpkg-dev and file (cpack's
# dependency scan through dpkg-shlibdeps, for a build with
# -DFELDKORB_STATIC=OFF).
set -u

build=${1:?usage: deb_check.sh BUILD_DIR [SOURCE_DIR]}
source=${2:-$(cd "$(dirname "$0")/.." && pwd)}
build=$(cd "$build" && pwd) || exit 1

installed_by_us=0
scratch=$(mktemp -d) || exit 1
cleanup() {
  if [ "$installed_by_us" -eq 1 ]; then
    echo "deb_check: removing the package after a failed check" >&2
    dpkg -r feldkorb >/dev/null 2>&1
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

fail() {
  echo "deb_check: FAILED: $*" >&2
  exit 1
}
step() {
  echo "deb_check: $*"
}

[ "$(id -u)" -eq 0 ] || fail "must run as root (dpkg -i, dpkg -r)"
for tool in cpack dpkg dpkg-deb dpkg-query dpkg-shlibdeps file setsid cmp; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool not found"
done

man_page=/usr/share/man/man1/feldkorb.1
examples=/usr/share/doc/feldkorb/examples
if dpkg-query -W -f '${Status}\n' feldkorb 2>/dev/null | grep -q ' installed$'; then
  fail "feldkorb is installed already; remove it first (dpkg -r feldkorb)"
fi
for path in /usr/bin/feldkorb /usr/libexec/feldkorb $man_page $man_page.gz /usr/share/doc/feldkorb; do
  [ ! -e "$path" ] || fail "$path exists before the package is installed"
done

# Build the package.
arch=$(dpkg --print-architecture) || fail "dpkg --print-architecture"
deb=$build/feldkorb_1.22_$arch.deb
rm -f "$deb"
step "cpack -G DEB in $build"
(cd "$build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  fail "cpack -G DEB failed"
}
[ -f "$deb" ] || fail "cpack made no $deb"

# Its control fields and its contents.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = feldkorb ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 1.22 ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Maintainer)" = "FELDKORB-Team <team@feldkorb.example.org>" ] ||
  fail "Maintainer is '$(field Maintainer)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
depends=$(field Depends)
if grep -q '^FELDKORB_STATIC:BOOL=ON$' "$build/CMakeCache.txt"; then
  # Statically linked programs need no library package.
  [ -z "$depends" ] || fail "a static build, but Depends is '$depends'"
else
  for library in libc6 libstdc++6; do
    echo "$depends" | tr ',' '\n' | grep -q "^ *$library\( \|$\)" ||
      fail "Depends '$depends' names no $library"
  done
fi
[ -n "$(field Description)" ] || fail "no Description"
step "control: $(field Package) $(field Version) $(field Architecture), Depends: $depends"

dpkg-deb --fsys-tarfile "$deb" | tar -tf - | grep -v '/$' | LC_ALL=C sort >"$scratch/contents"
example_files="altseite.html anmeldung.html beispiel.html bestellung.html kontakt.html post_template.py post_template.sh prepare_page.py scan_folder.sh"
{
  printf '%s\n' ./usr/bin/feldkorb ./usr/libexec/feldkorb/command
  for file in $example_files; do echo ".$examples/$file"; done
  echo ./usr/share/man/man1/feldkorb.1
} >"$scratch/contents.expected"
cmp -s "$scratch/contents" "$scratch/contents.expected" || {
  cat "$scratch/contents" >&2
  fail "the package does not hold exactly usr/bin/feldkorb, usr/libexec/feldkorb/command, the examples in $examples, usr/share/man/man1/feldkorb.1"
}

# Install it.
step "dpkg -i $(basename "$deb")"
installed_by_us=1
dpkg -i "$deb" >"$scratch/install.log" 2>&1 || {
  cat "$scratch/install.log" >&2
  fail "dpkg -i failed"
}
[ -x /usr/bin/feldkorb ] || fail "/usr/bin/feldkorb is not there"
[ -x /usr/libexec/feldkorb/command ] || fail "/usr/libexec/feldkorb/command is not there"
if grep -qs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  step "dpkg is set to leave out /usr/share/man here; the man page is not checked on disk"
else
  [ -f "$man_page" ] || fail "$man_page is not there"
fi
if grep -qs '^path-exclude.*/usr/share/doc' /etc/dpkg/dpkg.cfg.d/*; then
  step "dpkg is set to leave out /usr/share/doc here; the examples are not checked on disk"
else
  for file in $example_files; do
    cmp -s "$examples/$file" "$source/examples/$file" || fail "$examples/$file is not examples/$file"
  done
  [ -x "$examples/scan_folder.sh" ] || fail "$examples/scan_folder.sh is not executable"
fi

# Run the installed program as a user would, on the worked example page.
sh "$source/tests/example_test.sh" /usr/bin/feldkorb "$source/examples/beispiel.html" \
  "$source/tests/expected/beispiel" || fail "the installed feldkorb did not run as expected"
step "the installed feldkorb ran the worked example: status 0, all five files as expected"

# Remove it: nothing of it may be left.
step "dpkg -r feldkorb"
dpkg -r feldkorb >"$scratch/remove.log" 2>&1 || {
  cat "$scratch/remove.log" >&2
  fail "dpkg -r feldkorb failed"
}
installed_by_us=0
for path in /usr/bin/feldkorb /usr/libexec/feldkorb $man_page $man_page.gz /usr/share/doc/feldkorb; do
  [ ! -e "$path" ] || fail "$path is still there after dpkg -r"
done
if dpkg-query -W -f '${Status}\n' feldkorb 2>/dev/null | grep -q ' installed$'; then
  fail "dpkg still counts feldkorb as installed"
fi
step "removed; /usr/bin/feldkorb, /usr/libexec/feldkorb, the examples and the man page are gone"
echo "deb_check: all checks passed"
