#!/bin/sh
# Installs what the build and the tests need when any of it is missing: on
# Debian the packages below (as root); elsewhere it names the programs that
# are missing and stops, so that they can be installed by hand (README.md,
# "Prerequisites").
#
#   sh scripts/install-deps.sh
#
# The set-up scripts run it first. Exit code 0 when everything is there, 1
# when something is missing and cannot be installed, 2 for bad usage.
set -eu

. "$(dirname "$0")/usage.inc"
case ${1:-} in
  -h | --help) usage; exit 0 ;;
  "") ;;
  *) echo "install-deps.sh: unexpected argument '$1'" >&2; brief; exit 2 ;;
esac

# qemu-user runs chosen tests under older processor models (tests/emulated);
# without it those tests are left out.
packages="cmake ninja-build g++ libbz2-dev bzip2 libgtest-dev libbenchmark-dev qemu-user"

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  # Not Debian: the programs can be checked, the libraries are left to CMake,
  # which names any it does not find.
  missing=""
  command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
  command -v ninja >/dev/null 2>&1 || missing="$missing ninja"
  command -v c++ >/dev/null 2>&1 || command -v g++ >/dev/null 2>&1 || command -v clang++ >/dev/null 2>&1 ||
    missing="$missing C++20-compiler"
  command -v bzip2 >/dev/null 2>&1 || missing="$missing bzip2"
  if [ -n "$missing" ]; then
    echo "missing:$missing (no apt-get here to install them: see README.md, Prerequisites)" >&2
    exit 1
  fi
  exit 0
fi

need=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || need="$need $p"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages:$need (run this as root, or: apt-get install$need)" >&2
  exit 1
fi
echo "installing:$need"
# Waits for another installation in progress instead of failing at once.
apt-get -o DPkg::Lock::Timeout=600 update
# shellcheck disable=SC2086 # one word per package
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends $need
