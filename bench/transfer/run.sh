#!/bin/sh
# Builds and runs the transfer benchmark: two instances on two test hosts
# (network namespaces joined by a veth pair), receiving into a tmpfs.
#
#   bench/transfer/run.sh [build dir] [bench_transfer options...]
#
# Needs root. Everything runs inside a private network and mount namespace
# (unshare --net --mount --propagation private), so no traffic leaves it and
# the tmpfs disappears with it. Options: --sender session|direct,
# --schemes http,https, --big-mib N, --small-count N.
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build}
[ $# -gt 0 ] && shift

# KVR_BENCH_NO_BUILD=1 runs what is built already.
if [ -z "${KVR_BENCH_NO_BUILD:-}" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C "$BUILD" bench_transfer transfer_peer
fi

WORK=$(mktemp -d /tmp/kvr-transfer-bench.XXXXXX)
trap 'rmdir "$WORK"' EXIT
# The 2 GiB source is sparse; the received copy and the small files fit in 3 GiB.
unshare --net --mount --propagation private sh -c '
  set -e
  ip link set lo up
  mount -t tmpfs -o size=3g kvr-transfer-bench "$1"
  work=$1; bench=$2; shift 2
  "$bench" --work "$work" "$@"
' sh "$WORK" "$BUILD/bench/transfer/bench_transfer" "$@"
