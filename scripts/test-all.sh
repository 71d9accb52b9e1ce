#!/bin/sh
# Installs what is missing (Debian, as root), checks the format of the C++
# files, builds the tree twice (a normal build and one with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs the whole test suite in each.
# Fails loudly on the first error. The one command to run before submitting.
#
#   sh scripts/test-all.sh
#
# QRV_JOBS: build and test jobs (default: the processor count, nproc).
# QRV_WERROR=ON (as .ci/run sets it): warnings of the project's code are errors.
# The normal build's suite includes the runs under older emulated processors
# (CTest label "emulated") and under each QRV_SIMD cap (label "simd").
set -eu

. "$(dirname "$0")/usage.inc"
case ${1:-} in
  -h | --help) usage; exit 0 ;;
  "") ;;
  *) echo "test-all.sh: unexpected argument '$1'" >&2; brief; exit 2 ;;
esac
jobs=${QRV_JOBS:-$(nproc 2>/dev/null || echo 4)}
werror=${QRV_WERROR:-OFF}
case $werror in
  ON | OFF) ;;
  *) echo "test-all.sh: QRV_WERROR must be ON or OFF, not '$werror'" >&2; exit 2 ;;
esac
case $jobs in
  '' | *[!0-9]* | 0) echo "test-all.sh: QRV_JOBS must be a positive whole number, not '$jobs'" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."

sh scripts/install-deps.sh
sh scripts/check-format.sh

echo "== $jobs build and test jobs (QRV_JOBS)"

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRV_WERROR="$werror"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizer build"
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRV_SANITIZE=ON -DQRV_BENCH=OFF \
  -DQRV_WERROR="$werror"
cmake --build build-san -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san --output-on-failure -j "$jobs"

echo "== all tests passed"
