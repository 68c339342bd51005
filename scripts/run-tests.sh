#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

zovez_ensure_packages $ZOVEZ_BUILD_PACKAGES $ZOVEZ_TEST_PACKAGES

jobs="$(nproc)"
start=$(date +%s)

echo "== Build and test (Release)"
cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOVEZ_BUILD_TESTS=ON -DZOVEZ_BUILD_BENCHMARKS=ON
cmake --build build/tests -j "$jobs"
ctest --test-dir build/tests --output-on-failure -j "$jobs"

echo "== All tests passed in $(( $(date +%s) - start )) s"
