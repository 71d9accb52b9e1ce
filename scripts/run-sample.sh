#!/bin/sh
# Runs one of the sample work units of samples/ end to end (fresh Debian
# machine, as root): installs what is missing, builds qrvcore and the
# project's tools, packs the sample into a signed work unit with qrvpack,
# runs qrvcore on it in a fresh work directory (each finished frame is
# shown as it comes), verifies the signed results file with qrvunpack and
# prints the result code, the frames and where the files are.
#
#   sh scripts/run-sample.sh [water|villin] [work directory]
#
# water: 895 rigid TIP3P waters in a 30 A box at 300 K, 10 frames.
# villin: the villin headpiece in implicit solvent (GB/SA), stochastic
# dynamics, 10 frames.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
sample=${1:-water}
[ -f "samples/$sample/unit.conf" ] || { echo "no sample '$sample' (samples: water, villin)" >&2; exit 2; }

. scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 4)
echo "== building qrvcore and the tools"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRV_BUILD_QRVCORE=ON >/dev/null
cmake --build build -j "$jobs" --target qrvcore qrvpack qrvunpack

if [ $# -ge 2 ]; then
  work=$2
  if [ -e "$work" ] && [ -n "$(ls -A "$work" 2>/dev/null)" ]; then
    echo "work directory $work is not empty" >&2
    exit 2
  fi
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/qrv-$sample.XXXXXX")
fi
work=$(cd "$work" && pwd)

. "samples/$sample/unit.conf"
s="samples/$sample/$sample"
echo "== packing samples/$sample into $work/wudata_01.dat"
build/tools/qrvpack -o "$work/wudata_01.dat" --xyz "$s.xyz" --key "$s.key" --prm "$s.prm" \
  --nsteps "$NSTEPS" --dt "$DT" --dt-dump "$DTDUMP" --temperature "$TEMPERATURE" --id "$ID"

echo "== running qrvcore -dir $work -suffix 01"
log="$work/logfile_01.txt"
build/core/qrvcore -dir "$work" -suffix 01 >"$work/qrvcore.out" 2>&1 &
pid=$!
shown=0
while kill -0 "$pid" 2>/dev/null; do
  if [ -f "$log" ]; then
    done_now=$(grep -c "^Finished a frame" "$log" 2>/dev/null || true)
    while [ "$shown" -lt "${done_now:-0}" ]; do
      shown=$((shown + 1))
      echo "   frame $shown finished"
    done
  fi
  sleep 1
done
code=0
wait "$pid" || code=$?
frames=$(grep -c "^Finished a frame" "$log" 2>/dev/null || true)
while [ "$shown" -lt "${frames:-0}" ]; do
  shown=$((shown + 1))
  echo "   frame $shown finished"
done

echo "== verifying $work/wuresults_01.dat"
verified=no
if [ -f "$work/wuresults_01.dat" ] &&
   build/tools/qrvunpack "$work/wuresults_01.dat" --results --write "$work/results" >"$work/results.header"; then
  verified=yes
fi

echo
echo "result code:    $code$( [ "$code" -eq 100 ] && echo ' (finished unit)')"
echo "frames:         ${frames:-0} finished"
echo "results file:   $work/wuresults_01.dat (signature verified: $verified)"
[ "$verified" = yes ] && echo "its sections:   $work/results.arc (every 10th frame), results.bed (statistics), results.log (engine log); header in results.header"
echo "core log:       $log"
echo "core output:    $work/qrvcore.out"
if [ "$code" -ne 100 ]; then
  echo "== last lines of the core log"
  tail -n 20 "$log" 2>/dev/null || true
fi
[ "$code" -eq 100 ] && [ "$verified" = yes ]
