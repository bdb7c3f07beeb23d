# Runs a command inside a private network namespace with only loopback up.
# Outgoing connections there take their local ports above the fixed ports the
# tests listen on (53317 and its neighbours), so a listener never finds its
# port taken by a connection of a test running beside it.
# The X sockets folder is the run's own too: an Xvfb picks the first display
# number whose socket it can bind in its network namespace, and in a run beside
# this one it would replace this run's socket file of that number (programs on
# test hosts reach the display through that file).
# Sourced by scripts/test.sh and scripts/sanitize.sh.
ISOLATED_SETUP='ip link set lo up && { echo "60001 65535" > /proc/sys/net/ipv4/ip_local_port_range || true; }'
ISOLATED_SETUP+=' && mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777,size=1m kvr-x11 /tmp/.X11-unix'
run_isolated() {
  if [[ $(id -u) -eq 0 ]]; then
    unshare --net --mount --propagation private sh -c "$ISOLATED_SETUP"' && exec "$@"' sh "$@"
  else
    unshare --map-root-user --net --mount sh -c "$ISOLATED_SETUP"' && exec "$@"' sh "$@"
  fi
}
