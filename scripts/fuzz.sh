#!/usr/bin/env bash
# Fuzzes each target of fuzz/ for a set time with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   bash scripts/fuzz.sh [seconds per target] [target...]
#
# (A bash script: started with sh, it hands itself to bash.)
# Defaults: 600 seconds, every target (the folders of fuzz/corpus).
# QRV_FUZZ_JOBS (default 4) targets run at a time. Needs clang with its
# libFuzzer runtime (Debian: clang, libclang-rt-<version>-dev; installed
# when missing, as root); builds build-fuzz/ (or QRV_FUZZ_BUILD) with
# QRV_FUZZ=ON. Each target starts from its seeds in fuzz/corpus/<target> and
# keeps what it finds in out/fuzz/<target>/corpus; inputs that fail (crash,
# sanitizer report, hang over 5 s, more than 2 GB) land in out/fuzz/<target>/
# as crash-*, timeout-*, oom-* or leak-*. Minimise one with
#   build-fuzz/fuzz/fuzz_<target> -minimize_crash=1 -runs=10000 \
#     -exact_artifact_path=$PWD/<output> $PWD/<input>
# and keep it as fuzz/corpus/<target>/regress-<what> once the fault is fixed.
# The summary gives the executions of each target and what it found.
if [ -z "${BASH_VERSION:-}" ]; then
  command -v bash >/dev/null 2>&1 || { echo "fuzz.sh: missing: bash" >&2; exit 1; }
  exec bash "$0" "$@"
fi
set -euo pipefail

. "$(dirname "$0")/usage.inc"
fail() {
  echo "fuzz.sh: $*" >&2
  brief
  exit 2
}
for a in "$@"; do
  case $a in
    -h | --help) usage; exit 0 ;;
    -*) fail "unknown option '$a'" ;;
  esac
done
cd "$(dirname "$0")/.."

seconds=${1:-600}
[ $# -gt 0 ] && shift
# A time of 0 (or none libFuzzer can read) would fuzz for ever.
case $seconds in
  '' | *[!0-9]*) seconds_ok=no ;;
  *) if [ "$((10#$seconds))" -gt 0 ]; then seconds_ok=yes; else seconds_ok=no; fi ;;
esac
[ $seconds_ok = yes ] || fail "the time per target must be a positive whole number of seconds, not '$seconds'"
jobs=${QRV_FUZZ_JOBS:-4}
case $jobs in
  '' | *[!0-9]* | 0) fail "QRV_FUZZ_JOBS must be a positive whole number, not '$jobs'" ;;
esac
for t in "$@"; do
  [ -d "fuzz/corpus/$t" ] && [ "${t#*/}" = "$t" ] ||
    fail "no target '$t' (targets: $(ls fuzz/corpus | tr '\n' ' '))"
done
bdir=${QRV_FUZZ_BUILD:-build-fuzz}

# clang and its fuzzer runtime (Debian, as root), when missing.
can_install() {
  command -v apt-get >/dev/null 2>&1 && [ "$(id -u)" -eq 0 ] && return 0
  echo "fuzz.sh: missing: $1 (Debian: apt-get install $1, as root)" >&2
  exit 1
}
if ! command -v clang++ >/dev/null 2>&1; then
  can_install clang
  echo "installing: clang"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends clang
fi
if ! clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a | grep -q /; then
  v=$(clang++ -dumpversion | cut -d. -f1)
  can_install "libclang-rt-$v-dev"
  echo "installing: libclang-rt-$v-dev"
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "libclang-rt-$v-dev"
fi

CC=clang CXX=clang++ cmake -S . -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQRV_FUZZ=ON -DQRV_SANITIZE=ON -DQRV_TESTS=OFF -DQRV_BENCH=OFF -DQRV_WERROR=OFF >/dev/null
cmake --build "$bdir" -j "$jobs" --target qrv_fuzz_replay
targets=${*:-$("$bdir"/fuzz/qrv_fuzz_replay --list)}
set --
for t in $targets; do set -- "$@" "fuzz_$t"; done
cmake --build "$bdir" -j "$jobs" --target "$@"

# Absolute paths: the targets work in a scratch directory of their own.
run_one() {
  t=$1
  out=$PWD/out/fuzz/$t
  mkdir -p "$out/corpus"
  rm -f "$out"/crash-* "$out"/timeout-* "$out"/oom-* "$out"/leak-* "$out"/slow-unit-*
  ASAN_OPTIONS=detect_leaks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$bdir"/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
      -malloc_limit_mb=2048 -max_len=16384 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$out/" \
      "$out/corpus" "$PWD/fuzz/corpus/$t" >"$out/log.txt" 2>&1 || true
}

running=0
for t in $targets; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
echo "target executions found"
for t in $targets; do
  out=out/fuzz/$t
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log.txt" | tail -n 1)
  found=$(ls "$out" | { grep -E '^(crash|timeout|oom|leak)-' || true; } | tr '\n' ' ')
  [ -n "$found" ] && status=1
  echo "$t ${execs:-?} ${found:-none}"
done
exit $status
