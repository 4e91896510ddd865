#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for SECONDS on a copy of its seed
# corpus. Exits non-zero when the build fails or a fuzzer finds anything; the
# input that caused it is left in the artifacts folder that is named.
#
#   bash fuzz/run.sh SECONDS
#
# FUZZ_BUILD_DIR  build folder (default: build-fuzz beside this folder)
# FUZZ_WORKERS    parallel workers per fuzzer (default 1)
# FUZZ_REFERENCE_WORKERS  workers of the reference fuzzer (default FUZZ_WORKERS)
# FUZZ_TARGETS    which fuzzers to run (default: "scan readline reference"; the
#                 reference fuzzer starts from the seeds of the scan fuzzer)
# FUZZ_FLAGS      more libFuzzer flags, e.g. -ignore_crashes=1 with workers
set -euo pipefail

seconds=${1:?usage: run.sh SECONDS}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "run.sh: SECONDS must be a positive whole number" >&2
  exit 2
fi
workers=${FUZZ_WORKERS:-1}
reference_workers=${FUZZ_REFERENCE_WORKERS:-$workers}
read -r -a targets <<<"${FUZZ_TARGETS:-scan readline reference}"
read -r -a extra_flags <<<"${FUZZ_FLAGS:-}"

if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  echo "run.sh: needs clang and clang++ with libFuzzer (Debian: clang libclang-rt-14-dev)" >&2
  exit 1
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFELDKORB_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel 4 --target "${targets[@]/%/_fuzzer}" >"$build/build.log" 2>&1 || {
  cat "$build/build.log"
  exit 1
}

work=$build/fuzz-run
rm -rf "$work"
mkdir -p "$work/tmp"
# The fuzzers make their scratch folders here, so none outlives the next run.
export TMPDIR=$work/tmp

# Short CR LF lines of exactly $1 bytes in all.
lines_to() {
  local left=$1 line
  line=$(head -c 98 /dev/zero | tr '\0' 'x')
  while ((left >= 100)); do
    printf '%s\r\n' "$line"
    left=$((left - 100))
  done
  if ((left >= 2)); then
    printf '%s\r\n' "${line:0:left-2}"
  elif ((left == 1)); then
    printf ' '
  fi
}

# Seeds too long to keep in the repository: lines and tags that grow to the
# limit of the text store, and pages across the first 64 KiB.
make_long_seeds() {
  local corpus=$1 kind=$2
  local long
  long=$(head -c 30000 /dev/zero | tr '\0' 'x')
  if [[ $kind == scan || $kind == reference ]]; then
    {
      printf '<select multiple name="lang">\r\n'
      for ((i = 0; i < 2000; ++i)); do printf '<option>Eintrag %d</option>\r\n' "$i"; done
    } >"$corpus/long-pending-select.html"
    printf '<input name="a" value="%s">\r\n' "$long" >"$corpus/long-input-line.html"
    printf '<form>\n%s\n<input name="b">\n' "${long:0:20000}" >"$corpus/long-lf-only.html"
    # Pages that put a line end, a pattern, a line end inside a tag, a NUL
    # stretch or a 1Ah astride offset 65536, where the fast scan reads on.
    { lines_to 65519 && printf '<input name="a">\r\n<input name="b">\r\n'; } \
      >"$corpus/astride-64k-cr-lf.html"
    { lines_to 65530 && printf '<select multiple name="m">\r\n<option>a</option>\r\n</select>\r\n'; } \
      >"$corpus/astride-64k-pattern.html"
    { lines_to 65000 && printf '<select name="s">\r\n' && lines_to 510 &&
      printf '<input\r\n name="c" value="v">\r\n</select>\r\n'; } >"$corpus/astride-64k-pending.html"
    { lines_to 65500 && printf 'abc' && head -c 100 /dev/zero && printf '<input name="d">\r\n'; } \
      >"$corpus/astride-64k-nul.html"
    { lines_to 65536 && printf '\x1a<input name="e">\r\n'; } >"$corpus/astride-64k-ctrl-z.html"
    # A pending tag grown to 23,000 bytes that takes a line of 10,000: the
    # join is longer than a Text may be.
    {
      printf '<select name="s">\r\n'
      for ((i = 0; i < 230; ++i)); do printf '%s\r\n' "${long:0:100}"; done
      printf '%s\r\n' "${long:0:10000}"
    } >"$corpus/long-pending-join.html"
  else
    printf '%s\r\nshort\r\n' "$long" >"$corpus/long-line.txt"
    printf '%s\r\n' "${long:0:29000}" >"$corpus/line-just-fits.txt"
    printf '%s\n%s\r' "${long:0:15000}" "${long:0:15000}" >"$corpus/long-lf-line.txt"
    { lines_to 65519 && printf 'abcdefghijklmnop\r\nnext\r\n'; } >"$corpus/astride-64k.txt"
  fi
}

# Runs one fuzzer; fails when it stops on a finding or leaves an artifact.
run_fuzzer() {
  local name=$1 max_len=$2
  local corpus=$work/$name-corpus artifacts=$work/$name-artifacts
  # The reference fuzzer takes the pages, and the words, of the scan fuzzer.
  local seeds=$name
  if [[ $name == reference ]]; then seeds=scan; fi
  mkdir -p "$corpus" "$artifacts"
  cp "$root/fuzz/corpus/$seeds/"* "$corpus/"
  make_long_seeds "$corpus" "$name"
  local options=(
    -max_total_time="$seconds" -max_len="$max_len" -timeout=25 -rss_limit_mb=2048
    -dict="$root/fuzz/$seeds.dict" -artifact_prefix="$artifacts/" -print_final_stats=1
  )
  local forks=$workers
  if [[ $name == reference ]]; then forks=$reference_workers; fi
  if ((forks > 1)); then options+=(-fork="$forks"); fi
  options+=("${extra_flags[@]}")
  local rc=0
  (cd "$work" && "$build/fuzz/${name}_fuzzer" "${options[@]}" "$corpus") \
    >"$work/$name.log" 2>&1 || rc=1
  if compgen -G "$artifacts/*" >/dev/null; then rc=1; fi
  return "$rc"
}

echo "fuzzing for $seconds s each: ${targets[*]} (logs in $work)"
declare -A jobs
for name in "${targets[@]}"; do
  run_fuzzer "$name" 70000 &
  jobs[$name]=$!
done
status=0
for name in "${targets[@]}"; do
  if wait "${jobs[$name]}"; then
    result=passed
  else
    result=FAILED
    status=1
  fi
  echo "== $name: $result"
  # The last progress line: executions, coverage, corpus (fork mode: summed).
  grep -E '^#[0-9]+' "$work/$name.log" | tail -n 1 || true
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$work/$name.log" || true
  if [[ $result == FAILED ]]; then
    grep -E -A 30 'ERROR|feldkorb fuzz:|Test unit written' "$work/$name.log" | head -n 60 || true
    echo "artifacts: $(ls "$work/$name-artifacts")"
  fi
done
exit "$status"
