#!/bin/sh
# local_symbols.sh <version script> <object files...>
# Writes a linker version script that keeps the weak functions of the given
# objects (inline and template functions compiled from headers) out of the
# shared library's symbol table; everything else stays exported.
set -eu
out=$1
shift
{
    echo '{'
    echo '  global: *;'
    echo '  local:'
    nm --defined-only --extern-only "$@" | awk 'NF == 3 && $2 == "W" { print "    " $3 ";" }' | sort -u
    echo '};'
} > "$out.new"
mv "$out.new" "$out"
