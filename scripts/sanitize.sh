#!/usr/bin/env bash
# Builds the whole project with a sanitizer into its own build directory
# (build-asan or build-tsan) and runs the test suite there, inside a private
# network namespace like scripts/test.sh.
#   scripts/sanitize.sh address|thread [ctest options...]
# KVR_SANITIZE_TARGETS="tst_a tst_b ..." builds only those targets (and what
# they need) instead of the whole tree; pass a matching -R to ctest.
# KVR_SANITIZE_ONLY="src/core;src/nearby" instruments only those library
# folders (tests and helper programs always); the rest of the library is
# built as in the ordinary build, so ccache serves it. E.g. the network code
# under ThreadSanitizer:
#   KVR_SANITIZE_ONLY="src/core;src/database;src/nearby;src/platform" \
#   KVR_SANITIZE_TARGETS="tst_network_thread tst_lan_http" \
#   scripts/sanitize.sh thread -R '^tst_(network_thread|lan_http)$'
# Reports inside system libraries are suppressed through the files in
# scripts/sanitizers/; reports in our code fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
case "$kind" in
  address) dir=build-asan ;;
  thread) dir=build-tsan ;;
  *) echo "usage: $0 address|thread [ctest options...]" >&2; exit 64 ;;
esac
shift
BUILD_DIR=${BUILD_DIR:-$dir}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVR_SANITIZE="$kind" \
  -DKVR_SANITIZE_ONLY="${KVR_SANITIZE_ONLY:-}" >/dev/null
if [[ -n ${KVR_SANITIZE_TARGETS:-} ]]; then
  # shellcheck disable=SC2086 # a list of target names
  cmake --build "$BUILD_DIR" -j "${BUILD_JOBS:-3}" --target $KVR_SANITIZE_TARGETS
else
  cmake --build "$BUILD_DIR" -j "${BUILD_JOBS:-3}"
fi

supp=$PWD/scripts/sanitizers
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_init_order=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$supp/lsan.supp:print_suppressions=0}
# Qt comes from Debian, not built with the sanitizer: its threads (network
# access, D-Bus, Qt Quick's render and image threads, its pools) hand memory
# over through Qt's own locks and atomics, which the sanitizer cannot see,
# and their reports name only unexported Qt functions. The interceptors
# (malloc, free, memcpy) called from such uninstrumented code are therefore
# not checked; every access made by our own code still is.
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$supp/tsan.supp:halt_on_error=0:second_deadlock_stack=1:print_suppressions=0:die_after_fork=0:ignore_noninstrumented_modules=1}
export QT_QPA_PLATFORM=offscreen
# Qt Test stops a test function after 5 minutes; sanitized, allow 20 like ctest.
export QTEST_FUNCTION_TIMEOUT=${QTEST_FUNCTION_TIMEOUT:-1200000}
source scripts/lib/run_isolated.sh
# Sanitized code runs several times slower: fewer tests at once (the build
# gives each test a longer limit, see tests/CMakeLists.txt).
run_isolated ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${TEST_JOBS:-3}" "$@"
