#!/bin/sh
# startup_order.sh [build dir]
# Writes cmake/startup_order.txt, the order of the application's functions in
# its text (see kvr_link_application in src/app/CMakeLists.txt): first those
# that run up to the first frame of the window, then those that run in the
# seconds after it (the work queued after the first frame, the idle window).
# The rest follows in link order. Regenerate it when what runs at start has
# changed much, then rebuild qinghedu; a name it lists that no longer exists
# is skipped by the link, so a stale file costs only start-up locality.
#
# Runs the footprint benchmark's copy of the application (linked as qinghedu
# is) under callgrind, on Xvfb with the software scene graph, in a fresh home,
# once untimed first (so the recorded start is an ordinary one, not the first
# that makes the identity and database). Needs root, valgrind, xvfb-run and
# dbus-run-session; everything runs inside a private network namespace.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
APP=$BUILD/bench/footprint/footprint_app
OUT=$ROOT/cmake/startup_order.txt
[ -x "$APP" ] || { echo "build footprint_app first: cmake --build $BUILD --target footprint_app" >&2; exit 1; }
WORK=$(mktemp -d /tmp/kvr-startup-order.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

unshare --net --mount --propagation private sh -c '
  set -eu
  ip link set lo up
  app=$1; work=$2
  export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config \
    XDG_CACHE_HOME=$work/home/cache XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/home \
    QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
  # The first start, untimed: it makes the identity and database.
  timeout -s KILL 20 xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$app" >/dev/null 2>&1 || true
  # Each frame swapped starts a new dump: the first holds what ran before it.
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
    valgrind --tool=callgrind --demangle=no --compress-strings=no --compress-pos=no \
      --dump-before=_ZN12QQuickWindow12frameSwappedEv \
      --callgrind-out-file="$work/cg.%p" "$app" >/dev/null 2>"$work/valgrind.log" &
  waited=0
  until ls "$work"/cg.*.1 >/dev/null 2>&1; do
    sleep 1; waited=$((waited + 1))
    [ $waited -lt 300 ] || { echo "no first frame under callgrind after 300 s" >&2; exit 1; }
  done
  # The seconds after the first frame (slowed down as much as the start).
  sleep 40
  callgrind_control --dump >/dev/null
  sleep 5
  pid=$(ls "$work"/cg.*.1 | sed "s/.*cg\.\([0-9]*\)\.1/\1/")
  kill -KILL "$pid" 2>/dev/null || true
  wait || true
' sh "$APP" "$WORK"

# The application's own functions, by their link names.
nm "$APP" | awk '$2 ~ /^[tTwW]$/ { print $3 }' | sort -u > "$WORK/defined"
first=$(ls "$WORK"/cg.*.1)
{
  grep -h '^c\?fn=' "$first"
  ls "$WORK"/cg.*.* | grep -v '\.1$' | sort -t. -k3 -n | xargs grep -h '^c\?fn='
} | sed 's/^c\?fn=//' | awk 'NR == FNR { defined[$0] = 1; next } ($0 in defined) && !seen[$0]++' "$WORK/defined" - > "$OUT.new"
mv "$OUT.new" "$OUT"
echo "$(wc -l < "$OUT") functions in $OUT ($(grep -c '^c\?fn=' "$first" || true) names before the first frame)"
