#!/bin/sh
# Sphere-model solvation energies beside a peer solver and the analytic Born
# energy, on the same grids: villin and lysozyme with the van der Waals
# surface and discrete faces (the peer: APBS `srfm mol`, `srad 0`, the same
# dimension, spacing and centre, linear charges, Coulomb boundary, via
# ../shared/bench/apbs-pb.sh) at h 0.5, 0.35 and 0.25 (and villin at 0.1875
# on 257^3), and the Born ion of radius 2.0 and 1.999 A at h 0.5 and 0.25
# (discrete and harmonic faces).
#
#   sh bench/pb-accuracy.sh [build directory]
#
# Needs bench_pb_accuracy built in the build directory (default: build) and
# the PQR files of ../shared/data/pb (or $QRV_PB_DATA). Prints one line per
# case: the toolkit's energy (kT, 298 K), the reference and the relative
# difference. The 257^3 grids take minutes on each side.
set -eu
usage() { sed -n '2,15s/^# \{0,1\}//p' "$0"; }
case ${1:-} in -h | --help) usage; exit 0 ;; esac
cd "$(dirname "$0")/.."
build=${1:-build}
prog=$build/bench/bench_pb_accuracy
[ -x "$prog" ] || { echo "pb-accuracy.sh: $prog is not built" >&2; exit 2; }
# The shared folder stands beside the tree or one level further up.
shared=../shared
[ -d "$shared" ] || shared=../../shared
data=${QRV_PB_DATA:-$shared/data/pb}
peer=${QRV_PEER_SCRIPT:-$shared/bench/apbs-pb.sh}
[ -f "$peer" ] || { echo "pb-accuracy.sh: no peer script at $peer" >&2; exit 2; }

# name, energy_kT and converged (or "refused") of every benchmark of the
# filter (the csv counters come in name order: converged, energy_kT,
# iterations, refused).
toolkit() {
  "$prog" --benchmark_filter="$1" --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_/{gsub(/"/,"",$1); print $1, $(NF-2), ($NF == 1 ? "refused" : $(NF-3))}'
}

echo "processor: $(awk -F: '/model name/{print $2; exit}' /proc/cpuinfo | sed 's/^ *//')"
printf '%-10s %5s %7s %12s %12s %8s %s\n' case n h toolkit reference diff converged
for spec in "villin 1 97 0.5 5000" "villin 1 129 0.35 3500" "villin 1 193 0.25 2500" \
  "lysozyme 0 129 0.5 5000" "lysozyme 0 193 0.35 3500" "lysozyme 0 257 0.25 2500" "villin 1 257 0.1875 1875"; do
  set -- $spec
  line=$(toolkit "mol:$2/n:$3/h_e4:$5/smooth:0/dx_e6:0/dy_e6:0/dz_e6:0/")
  e=$(echo "$line" | awk '{print $2}'); conv=$(echo "$line" | awk '{print $3}')
  ref=$(bash "$peer" "$data/$1_amber.pqr" "$3" "$4" | awk -F= '/apbs_energy_kt/{print $2}')
  awk -v c="$1" -v n="$3" -v h="$4" -v e="$e" -v r="$ref" -v v="$conv" \
    'BEGIN{if (v == "refused") printf "%-10s %5d %7.4f %12s %12.2f %8s %s\n", c, n, h, "-", r, "-", v;
      else printf "%-10s %5d %7.4f %12.2f %12.2f %7.3f%% %s\n", c, n, h, e, r, 100*(e-r)/r, v}'
done
for spec in "2 2.0" "3 1.999"; do
  set -- $spec
  for sm in 0 1; do
    toolkit "mol:$1/n:[0-9]*/h_e4:[0-9]*/smooth:$sm/" | while read -r name e conv; do
      n=$(echo "$name" | sed 's/.*n:\([0-9]*\).*/\1/'); h=$(echo "$name" | sed 's/.*h_e4:\([0-9]*\).*/\1/')
      awk -v a="$2" -v n="$n" -v h="$h" -v e="$e" -v v="$conv" -v sm="$sm" 'BEGIN{
        r = -560.73706 / (2 * a) * (1 - 1 / 78.54);
        printf "%-10s %5d %7.4f %12.2f %12.2f %7.3f%% %s\n", (sm ? "born-h " : "born-d ") a, n, h / 1e4, e, r,
          100 * (e - r) / r, v}'
    done
  done
done
