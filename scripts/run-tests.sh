#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

zovez_ensure_packages $ZOVEZ_BUILD_PACKAGES $ZOVEZ_TEST_PACKAGES $ZOVEZ_WINDOWS_PACKAGES $ZOVEZ_WINDOWS_TEST_PACKAGES

jobs="$(nproc)"
start=$(date +%s)

echo "== Build and test (Release)"
cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOVEZ_BUILD_TESTS=ON -DZOVEZ_BUILD_BENCHMARKS=ON
cmake --build build/tests -j "$jobs"
ctest --test-dir build/tests --output-on-failure -j "$jobs"

# After the Linux suite: the Windows host test compares with the parameter
# table and state blob the Linux host test left in build/tests/host-reference.
echo "== Windows x64: cross-build and host test under Wine"
ZOVEZ_JOBS="$jobs" bash scripts/test-windows.sh build/tests

echo "== All tests passed in $(( $(date +%s) - start )) s"
