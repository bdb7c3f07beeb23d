#!/usr/bin/env bash
# Sets up, builds and runs every test. The suite runs inside a private network
# namespace with only loopback up (tests that need several hosts build their
# own namespaces inside it), on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check_layers.sh
scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
# Outgoing connections take their local ports above the fixed ports the tests
# listen on (53317 and its neighbours), so a listener never finds its port
# taken by a connection of a test running beside it.
ISOLATED_SETUP='ip link set lo up && { echo "60001 65535" > /proc/sys/net/ipv4/ip_local_port_range || true; }'
run_isolated() {
  if [[ $(id -u) -eq 0 ]]; then
    unshare --net --mount --propagation private sh -c "$ISOLATED_SETUP"' && exec "$@"' sh "$@"
  else
    unshare --map-root-user --net sh -c "$ISOLATED_SETUP"' && exec "$@"' sh "$@"
  fi
}
run_isolated ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"
