#!/bin/sh
# isa-check.sh <nm> <readelf> <suffix> <stamp> <object>...
#
# Fails when an object compiled for a wider instruction set holds anything
# that could run before the dispatcher has chosen that set: an initialiser
# or finaliser section (static constructors, sanitizer registration), a
# definition with external or weak linkage that does not carry the set's
# suffix (an inline or template function of a shared header, which the
# linker may pick for every caller), or data of its own (globals, which the
# sanitizers would register). Code and read-only constants of internal
# linkage are what the suffixed kernels call and read; they are allowed.
# Writes the stamp file when every object passes.
set -eu
nm=${1:-nm}
readelf=${2:-readelf}
suffix=$3
stamp=$4
shift 4
[ -n "$nm" ] || nm=nm
[ -n "$readelf" ] || readelf=readelf

bad=0
for obj in "$@"; do
  sections=$("$readelf" -SW "$obj" |
    grep -oE '\.(init_array|fini_array|preinit_array|ctors|dtors)[^ ]*' | sort -u || true)
  if [ -n "$sections" ]; then
    echo "isa-check: $obj ($suffix) has initialiser or finaliser sections:" $sections >&2
    bad=1
  fi
  # "value type name" of every defined symbol, names demangled.
  others=$("$nm" --defined-only -C "$obj" | awk -v sfx="$suffix" '
    NF >= 3 {
      type = $2
      name = $0
      sub(/^[^ ]* [^ ]* /, "", name)
      # Internal code and read-only constants, debugging and absolute
      # symbols.
      if (type == "t" || type == "r" || type == "n" || type == "N" || type == "a") next
      # A suffixed function: its name, before the parameter list, ends in
      # the suffix.
      base = name
      sub(/\(.*$/, "", base)
      if ((type == "T") && substr(base, length(base) - length(sfx) + 1) == sfx) next
      print type " " name
    }')
  if [ -n "$others" ]; then
    echo "isa-check: $obj ($suffix) defines more than its $suffix kernels:" >&2
    echo "$others" | sed 's/^/  /' >&2
    bad=1
  fi
done
if [ "$bad" -ne 0 ]; then
  echo "isa-check: code of a wider instruction set must not run before the dispatcher chose it;" \
    "see qrv_isa_sources in cmake/qrv.cmake" >&2
  exit 1
fi
: >"$stamp"
