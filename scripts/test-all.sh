#!/bin/sh
# Installs what is missing (Debian, as root), builds the tree twice (a normal
# build and one with AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# the whole test suite in each; the normal build's suite includes the runs
# under older emulated processor models (CTest label "emulated"). Fails
# loudly on the first error. QRV_WERROR=ON (as CI sets it) makes every
# warning of the project's own code an error.
set -eu
cd "$(dirname "$0")/.."

. scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 4)
werror=${QRV_WERROR:-OFF}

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
