#!/usr/bin/env bash
# Fails when a file under src/ includes a folder of a higher layer than its own
# (docs/architecture.md, "Layers"). The layers, lowest first; a file may
# include its own layer and every layer below it. The lowest, src/model,
# holds records only: it fails too when a file there declares a Qt object or
# reaches files, threads, timers or the network.
LAYERS="model core database platform cloud nearby drive home screens app"
set -euo pipefail
cd "$(dirname "$0")/.."

if grep -rnE --include='*.h' --include='*.cpp' \
    '\bQ_OBJECT\b|#[[:space:]]*include[[:space:]]*<(QObject|QThread|QTimer|QFile|QFileInfo|QDir|QFuture|QNetwork[A-Za-z]*)>' \
    src/model >&2; then
    echo "src/model holds records only (plain structs and their JSON mapping): the lines above belong to a higher layer" >&2
    exit 1
fi

grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/' src |
    awk -v layers="$LAYERS" '
    BEGIN { n = split(layers, names, " "); for (i = 1; i <= n; i++) rank[names[i]] = i; bad = 0 }
    {
        # src/<layer>/...:<line>:#include "<target>"
        split($0, parts, ":"); file = parts[1]; number = parts[2]
        target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
        split(file, f, "/"); from = f[2]
        split(target, t, "/"); to = t[1]
        if (!(from in rank) || !(to in rank)) next
        if (rank[to] > rank[from]) {
            printf "%s:%s: %s includes the higher layer %s: %s\n", file, number, from, to, target > "/dev/stderr"
            bad = 1
        }
    }
    END {
        if (!bad) print "Layers: no file includes a higher layer (" layers ")."
        exit bad
    }'
