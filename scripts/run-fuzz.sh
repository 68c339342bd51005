#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz (address and
# undefined-behaviour checks on) and fuzzes each for a bounded time, starting
# from the coverage already reached: the minimised corpus in fuzz/corpus and
# every input that once failed, in fuzz/regressions. A crash or a broken
# invariant fails the script and leaves the input in build/fuzz/artifacts.
#
# Usage:
#   scripts/run-fuzz.sh [seconds per target]   fuzz (default 180 s each)
#   scripts/run-fuzz.sh merge [FOLDER...]      fold what the last run found
#       (build/fuzz/corpus) and each FOLDER's state/ and preset/ corpora into
#       fuzz/corpus, minimised with libFuzzer's merge; commit the result so
#       that the next run starts from there.
# A failing input found by fuzzing goes into fuzz/regressions/<target>
# under a name that says what it broke, with the fix and its test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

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
options=(-dict=fuzz/xml.dict -timeout=10 -rss_limit_mb=2048 -max_len=131072)

# The corpus folder of each target (fuzz/corpus/NAME, fuzz/regressions/NAME).
targets=(zovez_fuzz_state_blob:state zovez_fuzz_preset_file:preset)

fuzz()
{
    local target="$1" name="$2" seconds="$3"
    # libFuzzer writes what it finds only into its first corpus folder: a
    # scratch folder in build/, emptied first, so that it holds this run's
    # findings alone. The committed folders are only read.
    local scratch="$build/corpus/$name"
    rm -rf "$scratch"
    mkdir -p "$scratch"
    echo "== $target for $seconds s"
    "$build/fuzz/$target" "$scratch" "fuzz/corpus/$name" "fuzz/regressions/$name" "${options[@]}" \
        -max_total_time="$seconds" -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1
}

merge()
{
    local target="$1" name="$2"
    shift 2
    local sources=("fuzz/corpus/$name" "$build/corpus/$name")
    local folder
    for folder in "$@"; do
        sources+=("$folder/$name")
    done

    local existing=()
    for folder in "${sources[@]}"; do
        [ -d "$folder" ] && existing+=("$folder")
    done

    # Merged into a fresh folder, which then replaces the committed one. The
    # merge keeps the smallest input for each code edge that any source
    # reaches; without -use_counters=0 it would also keep one for every hit
    # count of every edge, five times the files for no edge more (a fuzzing
    # run finds those again within seconds).
    local merged="$build/merged/$name"
    rm -rf "$merged"
    mkdir -p "$merged"
    echo "== $target: merging ${existing[*]}"
    "$build/fuzz/$target" -merge=1 -use_counters=0 "$merged" "${existing[@]}" "${options[@]}" \
        -artifact_prefix="$build/artifacts/$target-"
    rm -rf "fuzz/corpus/$name"
    mv "$merged" "fuzz/corpus/$name"
    echo "fuzz/corpus/$name: $(find "fuzz/corpus/$name" -type f | wc -l) files, $(( $(du -sb "fuzz/corpus/$name" | cut -f1) / 1024 )) KB"
}

if [ "${1:-}" = "merge" ]; then
    shift
    for t in "${targets[@]}"; do
        merge "${t%%:*}" "${t##*:}" "$@"
    done
    exit 0
fi

seconds="${1:-180}"
for t in "${targets[@]}"; do
    fuzz "${t%%:*}" "${t##*:}" "$seconds"
done
echo "== Fuzzing found nothing"
