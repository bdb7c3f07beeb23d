# Runs a command inside a private network namespace with only loopback up.
# Outgoing connections there take their local ports above the fixed ports the
# tests listen on (53317 and its neighbours), so a listener never finds its
# port taken by a connection of a test running beside it.
# Sourced by scripts/test.sh and scripts/sanitize.sh.
ISOLATED_SETUP='ip link set lo up && { echo "60001 65535" > /proc/sys/net/ipv4/ip_local_port_range || true; }'
run_isolated() {
  if [[ $(id -u) -eq 0 ]]; then
    unshare --net --mount --propagation private sh -c "$ISOLATED_SETUP"' && exec "$@"' sh "$@"
  else
    unshare --map-root-user --net sh -c "$ISOLATED_SETUP"' && exec "$@"' sh "$@"
  fi
}
