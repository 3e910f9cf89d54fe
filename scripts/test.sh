#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${QV_TEST_BUILD_DIR:-build-test}
# The compiler cache (deps.sh installs it) makes every build after a clone's first one quick: this
# tree's, and the package's that the suite's package test makes in build-deb/.
# The benchmarks are programs, not tests: none of them is built under the sanitizers.
cmake -S . -B "$build" -G Ninja -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_BENCH=OFF \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 600
