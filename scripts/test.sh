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
source scripts/lib/run_isolated.sh
run_isolated ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"
