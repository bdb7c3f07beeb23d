#!/bin/sh
# module_imports.sh <dynamic list> <object files...>
# Writes a linker dynamic list naming every symbol the given objects (the
# media module's) leave undefined: linked with it, the application exports
# those of them it defines, and nothing else, so the module, loaded at run
# time, binds to the application's own code and data.
set -eu
out=$1
shift
{
    echo '{'
    nm --undefined-only "$@" | awk 'NF == 2 && $1 == "U" { print "  " $2 ";" }' | sort -u
    echo '};'
} > "$out.new"
mv "$out.new" "$out"
