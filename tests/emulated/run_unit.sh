#!/bin/sh
# Runs qrvcore on a small real unit under an emulated processor model.
#
#   run_unit.sh <qemu> <cpu model> <set> <qrvpack> <qrvcore> <qrvunpack> <data dir>
#
# The unit is the water-box fixture (rigid waters at 300 K, archive mode),
# 20 steps in 2 frames. Passes when the core ends with 100 (finished unit),
# its log names <set> as the vector kernels' instruction set and the signed
# results file verifies. The work directory is a fresh one
# under TMPDIR (the core takes unit names of at most 60 characters), removed
# when the run passes.
set -eu
qemu=$1
cpu=$2
set=$3
qrvpack=$4
qrvcore=$5
qrvunpack=$6
data=$7

work=$(mktemp -d "${TMPDIR:-/tmp}/qrv-emu.XXXXXX")
grep -v -e '^PARAMETERS' -e '^ECHO' "$data/wbox.key" >"$work/src.key"
printf 'rattle water\nensemble NVT\nrandomseed 99\narchive\n' >>"$work/src.key"
cp "$data/wbox.xyz" "$work/src.xyz"
cp "$data/wbox.prm" "$work/src.prm"
"$qrvpack" -o "$work/wudata_01.dat" --xyz "$work/src.xyz" --key "$work/src.key" --prm "$work/src.prm" \
  --nsteps 20 --dt 1.25 --dt-dump 0.125 --temperature 300 --id 7,8,9,10

code=0
"$qemu" -cpu "$cpu" "$qrvcore" -dir "$work" -suffix 01 >"$work/qrvcore.out" 2>&1 || code=$?
if [ "$code" -ne 100 ]; then
  echo "qrvcore under -cpu $cpu ended with $code (expected 100, a finished unit)" >&2
  cat "$work/qrvcore.out" >&2
  [ -f "$work/logfile_01.txt" ] && tail -20 "$work/logfile_01.txt" >&2
  echo "(kept: $work)" >&2
  exit 1
fi
frames=$(grep -c "^Finished a frame" "$work/logfile_01.txt" || true)
if [ "$frames" -ne 2 ]; then
  echo "qrvcore under -cpu $cpu finished $frames frames (expected 2; kept: $work)" >&2
  exit 1
fi
if ! grep -q "^Vector kernels: $set\$" "$work/logfile_01.txt"; then
  echo "qrvcore under -cpu $cpu did not take the $set kernels (kept: $work):" >&2
  grep "^Vector kernels" "$work/logfile_01.txt" >&2 || true
  exit 1
fi
"$qrvunpack" "$work/wuresults_01.dat" --results --write "$work/res" >"$work/unpack.out"
echo "qrvcore under -cpu $cpu: $set kernels, result 100, $frames frames, results file verified"
rm -rf "$work"
