#!/usr/bin/env bash
# Sets up, builds and starts 青禾渡. Without a display it starts on the
# offscreen platform, so its LAN service still runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec ./build/src/app/qinghedu "$@"
