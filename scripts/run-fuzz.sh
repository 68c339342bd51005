#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz (address and
# undefined-behaviour checks on) and runs each for a bounded time, starting
# from the seed corpus in fuzz/corpus. A crash or a broken invariant fails
# the script and leaves the input in build/fuzz/artifacts.
#
# Usage: scripts/run-fuzz.sh [seconds per target]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

seconds="${1:-60}"
zovez_ensure_packages $ZOVEZ_BUILD_PACKAGES clang-14 libclang-rt-14-dev

build=build/fuzz
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DZOVEZ_BUILD_FUZZERS=ON -DZOVEZ_BUILD_TESTS=OFF -DZOVEZ_BUILD_BENCHMARKS=OFF \
    -DZOVEZ_SANITIZE=address,undefined
cmake --build "$build" --target zovez_fuzz_state_blob zovez_fuzz_preset_file -j "${ZOVEZ_JOBS:-4}"

mkdir -p "$build/artifacts"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"

run()
{
    local target="$1" seeds="$2"
    local corpus="$build/corpus/$seeds"
    mkdir -p "$corpus"
    echo "== $target for $seconds s"
    # The working corpus grows in build/; the seeds in the repository stay as they are.
    "$build/fuzz/$target" "$corpus" "fuzz/corpus/$seeds" \
        -dict=fuzz/xml.dict \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=131072 \
        -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1
}

run zovez_fuzz_state_blob state
run zovez_fuzz_preset_file preset
echo "== Fuzzing found nothing"
