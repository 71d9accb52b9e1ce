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
# The work directory (default: a fresh one under TMPDIR or /tmp) must be
# empty or new, and its full path at most 50 characters: the core takes
# unit file names of at most 60. QRV_JOBS: build jobs (default: nproc).
set -eu

. "$(dirname "$0")/usage.inc"
for a in "$@"; do
  case $a in
    -h | --help) usage; exit 0 ;;
    -*) echo "run-sample.sh: unknown option '$a'" >&2; brief; exit 2 ;;
  esac
done
if [ $# -gt 2 ]; then
  echo "run-sample.sh: too many arguments" >&2
  brief
  exit 2
fi
cd "$(dirname "$0")/.."
root=$(pwd)
sample=${1:-water}
case $sample in
  */* | .*) ok=no ;;
  *) if [ -f "samples/$sample/unit.conf" ]; then ok=yes; else ok=no; fi ;;
esac
if [ $ok = no ]; then
  echo "run-sample.sh: no sample '$sample' (samples: water, villin)" >&2
  brief
  exit 2
fi
jobs=${QRV_JOBS:-$(nproc 2>/dev/null || echo 4)}
case $jobs in
  '' | *[!0-9]* | 0) echo "run-sample.sh: QRV_JOBS must be a positive whole number, not '$jobs'" >&2; exit 2 ;;
esac
# The core takes unit file names of at most 60 characters: with
# "/wudata_01" after it, the directory may have at most 50.
too_long() {
  echo "run-sample.sh: the work directory $1 has ${#1} characters; the core's file names in it" \
    "would be too long (at most 50: pick a shorter one, or a shorter TMPDIR)" >&2
  exit 2
}
if [ $# -ge 2 ]; then
  work=$2
  if [ -e "$work" ] && [ -n "$(ls -A "$work" 2>/dev/null)" ]; then
    echo "run-sample.sh: work directory $work is not empty" >&2
    exit 2
  fi
  case $work in
    /*) whole=$work ;;
    *) whole=$root/$work ;;
  esac
  whole=${whole%/}
  [ ${#whole} -le 50 ] || too_long "$whole"
fi

sh scripts/install-deps.sh

echo "== building qrvcore and the tools ($jobs jobs, QRV_JOBS)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRV_BUILD_QRVCORE=ON >/dev/null
cmake --build build -j "$jobs" --target qrvcore qrvpack qrvunpack

if [ $# -ge 2 ]; then
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/qrv-$sample.XXXXXX")
fi
work=$(cd "$work" && pwd)
if [ ${#work} -gt 50 ]; then
  [ $# -ge 2 ] || rmdir "$work"
  too_long "$work"
fi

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
if [ -f "$log" ]; then
  echo "core log:       $log"
else
  echo "core log:       none (the core stopped before it could write one)"
fi
echo "core output:    $work/qrvcore.out"
if [ "$code" -ne 100 ]; then
  if [ -f "$log" ]; then
    echo "== last lines of the core log"
    tail -n 20 "$log"
  else
    echo "== what the core said"
    cat "$work/qrvcore.out"
  fi
fi
[ "$code" -eq 100 ] && [ "$verified" = yes ]
