#!/bin/sh
# Checks that every C++ source and header of the tree is formatted as
# .clang-format says, with clang-format 14 (Debian package clang-format-14;
# installed when missing, as root). Another version may format some lines
# differently, so the check uses this one only.
#
#   sh scripts/check-format.sh
#
# Lists each file that differs and how to reformat it. Exit code 0 when the
# tree is formatted, 1 when not (or clang-format 14 is missing), 2 for bad
# usage. scripts/test-all.sh runs it first.
set -eu

. "$(dirname "$0")/usage.inc"
case ${1:-} in
  -h | --help) usage; exit 0 ;;
  "") ;;
  *) echo "check-format.sh: unexpected argument '$1'" >&2; brief; exit 2 ;;
esac
cd "$(dirname "$0")/.."

version=14
cf=clang-format-$version
if ! command -v "$cf" >/dev/null 2>&1; then
  if command -v apt-get >/dev/null 2>&1 && [ "$(id -u)" -eq 0 ]; then
    echo "installing: $cf"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$cf"
  elif command -v clang-format >/dev/null 2>&1 &&
    clang-format --version | grep -q "version $version\."; then
    cf=clang-format
  else
    echo "missing: clang-format $version (Debian: apt-get install $cf, as root)" >&2
    exit 1
  fi
fi

# The tracked files in a git checkout, else every C++ file outside the
# build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files '*.cpp' '*.h')
else
  files=$(find . -path './build*' -prune -o -path './out' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
bad=""
for f in $files; do
  "$cf" --dry-run -Werror "$f" >/dev/null 2>&1 || bad="$bad $f"
done
if [ -n "$bad" ]; then
  echo "not formatted as .clang-format says:" >&2
  for f in $bad; do echo "  $f" >&2; done
  echo "reformat with: $cf -i$bad" >&2
  exit 1
fi
echo "format: every C++ file as .clang-format says ($cf)"
