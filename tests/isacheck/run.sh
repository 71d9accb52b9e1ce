#!/bin/sh
# run.sh <c++ compiler> <nm> <readelf> <source> <work dir> pass|fail [word...]
#
# Compiles the source as an AVX-512 object without optimisation (no inlining,
# so every inline function used is emitted) and runs cmake/isa-check.sh on
# it: "pass" expects it to pass, "fail" to fail naming every word given.
set -eu
cxx=$1
nm=$2
readelf=$3
src=$4
work=$5
want=$6
shift 6
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
obj="$work/$(basename "$src" .cpp).o"
"$cxx" -std=c++20 -O0 -march=x86-64-v4 -c "$src" -o "$obj"
rc=0
sh "$here/../../cmake/isa-check.sh" "$nm" "$readelf" Avx512 "$work/stamp" "$obj" 2>"$work/check.err" || rc=$?
cat "$work/check.err"
if [ "$want" = pass ]; then
  [ "$rc" -eq 0 ] || { echo "expected the check to pass" >&2; exit 1; }
  exit 0
fi
[ "$rc" -ne 0 ] || { echo "expected the check to fail" >&2; exit 1; }
for w in "$@"; do
  grep -q -- "$w" "$work/check.err" || { echo "the check did not name $w" >&2; exit 1; }
done
