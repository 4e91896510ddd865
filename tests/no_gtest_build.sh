#!/bin/sh
# The program builds and installs with -DBUILD_TESTING=OFF where GoogleTest
# cannot be found: CMAKE_DISABLE_FIND_PACKAGE_GTest makes every
# find_package(GTest) fail, so a configure that looked for it would stop.
#
#   no_gtest_build.sh SOURCE_DIR
#
# Configures a fresh tree in a temporary folder, builds it, checks that it
# holds no test, installs it into a temporary prefix and runs the installed
# program on the worked example; then configures a second tree with the tests
# and again without them, which must then list none.
set -u

source=${1:?source directory}
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM

fail() {
  echo "no_gtest_build: $*" >&2
  exit 1
}

# First the trick itself: with the tests on, the configure must fail on GTest.
if cmake -S "$source" -B "$scratch/with-tests" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$scratch/with-tests.log" 2>&1; then
  fail "a configure with BUILD_TESTING on found GoogleTest although it was disabled"
fi
grep -q GTest "$scratch/with-tests.log" || {
  cat "$scratch/with-tests.log" >&2
  fail "the configure with the tests on failed, but not for GoogleTest"
}

build=$scratch/build
cmake -S "$source" -B "$build" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$scratch/configure.log" 2>&1 || {
  cat "$scratch/configure.log" >&2
  fail "configure with BUILD_TESTING=OFF failed"
}
cmake --build "$build" -j2 >"$scratch/build.log" 2>&1 || {
  cat "$scratch/build.log" >&2
  fail "build with BUILD_TESTING=OFF failed"
}
(cd "$build" && ctest -N) >"$scratch/tests.log" 2>&1
grep -q '^Total Tests: 0$' "$scratch/tests.log" || {
  cat "$scratch/tests.log" >&2
  fail "the tree built with BUILD_TESTING=OFF holds tests"
}
sh "$source/tests/install_test.sh" "$build" "$source" >&2 ||
  fail "the tree built without GoogleTest does not install and run as expected"

# A tree configured with the tests and then again without them lists none.
again=$scratch/again
cmake -S "$source" -B "$again" >"$scratch/again.log" 2>&1 || {
  cat "$scratch/again.log" >&2
  fail "configure with the tests failed"
}
(cd "$again" && ctest -N 2>&1) | grep -q '^Total Tests: [1-9]' || fail "the tree with the tests lists none"
cmake -S "$source" -B "$again" -DBUILD_TESTING=OFF >"$scratch/again.log" 2>&1 || {
  cat "$scratch/again.log" >&2
  fail "configure again with BUILD_TESTING=OFF failed"
}
(cd "$again" && ctest -N) >"$scratch/tests.log" 2>&1
grep -q '^Total Tests: 0$' "$scratch/tests.log" || {
  cat "$scratch/tests.log" >&2
  fail "the tree configured again with BUILD_TESTING=OFF still lists tests"
}
echo "no_gtest_build: configured, built and installed with BUILD_TESTING=OFF and no GoogleTest"
