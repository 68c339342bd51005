#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the whole suite:
#   release  the plug-in, tests and benchmarks in Release, all tests (Ardour included)
#   windows  the Windows x64 plug-in and tests cross-built with MinGW-w64 and run
#            under Wine (scripts/test-windows.sh); after release, whose files it compares
#   asan     the tests with AddressSanitizer + UndefinedBehaviorSanitizer, all
#            tests but the Ardour one (Ardour cannot load an instrumented module)
#   tsan     the threading tests (gtest filter *Concurrency*) with ThreadSanitizer
#   fuzz     the libFuzzer targets (host state, preset files), ZOVEZ_FUZZ_SECONDS (180) each,
#            from the committed corpus (fuzz/corpus, fuzz/regressions)
# Every stage runs even when an earlier one failed; a summary of what ran and
# how long it took closes the output. Exit status 1 when any stage failed.
#
# ZOVEZ_STAGES="release windows asan tsan fuzz" chooses the stages (all by default).
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

jobs="$(nproc)"
stages="${ZOVEZ_STAGES:-release windows asan tsan fuzz}"
sanitizer_options="$(pwd)/tests/sanitizers"

summary=()
failed=0
tests_passed=0
tests_failed=0
tests_skipped=0

# stage NAME COMMAND...: runs COMMAND, records its time and outcome. COMMAND
# may leave a few words for the summary in stage_note.
stage()
{
    local name="$1"
    shift
    echo
    echo "== $name"
    stage_note=""
    local start=$SECONDS
    "$@"
    local status=$?
    local took=$((SECONDS - start))
    if [ "$status" -eq 0 ]; then
        summary+=("$(printf '  %-36s %5d s  ok      %s' "$name" "$took" "$stage_note")")
    else
        summary+=("$(printf '  %-36s %5d s  FAILED  %s' "$name" "$took" "$stage_note")")
        failed=1
    fi
    return "$status"
}

# ctest with its output kept, so the summary can tell how many tests ran.
run_ctest()
{
    local log="$1"
    shift
    ctest "$@" 2>&1 | tee "$log"
    local status=${PIPESTATUS[0]}
    local line total bad skipped
    line="$(grep -Eo '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)"
    bad="$(echo "$line" | grep -Eo '^[0-9]+')"
    total="$(echo "$line" | grep -Eo '[0-9]+$')"
    skipped="$(grep -c '\*\*\*Skipped' "$log")"
    tests_failed=$((tests_failed + ${bad:-0}))
    tests_skipped=$((tests_skipped + skipped))
    tests_passed=$((tests_passed + ${total:-0} - ${bad:-0} - skipped))
    stage_note="$((${total:-0} - ${bad:-0} - skipped)) passed, ${bad:-0} failed, $skipped skipped"
    [ -n "$line" ] || status=1
    return "$status"
}

install_packages()
{
    zovez_ensure_packages $ZOVEZ_BUILD_PACKAGES $ZOVEZ_TEST_PACKAGES || return 1
    zovez_ensure_packages $ZOVEZ_WINDOWS_PACKAGES $ZOVEZ_WINDOWS_TEST_PACKAGES || return 1
    # Without Ardour only its integration test is lost (and fails in CI).
    zovez_ensure_packages $ZOVEZ_HOST_PACKAGES || echo "Ardour could not be installed: the Ardour test will not run."
    return 0
}

configure()
{
    local dir="$1"
    shift
    mkdir -p "$(dirname "$dir")"
    cmake -S . -B "$dir" -G Ninja -DZOVEZ_BUILD_TESTS=ON "$@" > "$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; return 1; }
}

# Release: everything, benchmarks included (built, not run: speed is measured
# on demand, never in the suite).
release_build()
{
    configure build/tests -DCMAKE_BUILD_TYPE=Release -DZOVEZ_BUILD_BENCHMARKS=ON -DZOVEZ_SANITIZE= \
        && cmake --build build/tests -j "$jobs"
}

release_test()
{
    run_ctest build/tests/ctest.log --test-dir build/tests --output-on-failure -j "$jobs"
}

# The sanitizer builds leave the benchmarks out; the instrumented plug-in
# bundle is built once, for the host tests of the asan stage.
asan_build()
{
    configure build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOVEZ_BUILD_BENCHMARKS=OFF \
              -DZOVEZ_SANITIZE=address,undefined \
        && cmake --build build/asan -j "$jobs"
}

asan_test()
{
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1" \
    LSAN_OPTIONS="suppressions=$sanitizer_options/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        run_ctest build/asan/ctest.log --test-dir build/asan --output-on-failure -j "$jobs" -LE ardour
}

# Only the executables that hold threading tests: no bundle, no host tests.
tsan_targets="zovez_dsp_tests zovez_plugin_tests"

tsan_build()
{
    configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOVEZ_BUILD_BENCHMARKS=OFF \
              -DZOVEZ_SANITIZE=thread \
        && cmake --build build/tsan -j "$jobs" --target $tsan_targets
}

tsan_test()
{
    local status=0
    local ran=0
    local t
    for t in $tsan_targets; do
        local exe
        exe="$(find build/tsan/tests -type f -name "$t" -perm -u+x | head -n 1)"
        if [ -z "$exe" ]; then
            echo "no executable $t in build/tsan"
            status=1
            continue
        fi
        echo "-- $exe --gtest_filter=*Concurrency*"
        TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$sanitizer_options/tsan.supp" \
            "$exe" --gtest_filter='*Concurrency*' --gtest_brief=1 2>&1 | tee build/tsan/gtest.log
        [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
        local good bad
        good="$(grep -Eo '^\[  PASSED  \] [0-9]+' build/tsan/gtest.log | grep -Eo '[0-9]+$')"
        bad="$(grep -Eo '^\[  FAILED  \] [0-9]+ tests?, listed below' build/tsan/gtest.log | grep -Eo '[0-9]+')"
        ran=$((ran + ${good:-0} + ${bad:-0}))
        tests_passed=$((tests_passed + ${good:-0}))
        tests_failed=$((tests_failed + ${bad:-0}))
    done
    stage_note="$ran threading tests ran"
    return "$status"
}

total_start=$SECONDS
stage "packages" install_packages || { printf '%s\n' "${summary[@]}"; exit 1; }

for s in $stages; do
    case "$s" in
        release) stage "release: build" release_build && stage "release: all tests" release_test ;;
        # After release: the Windows tests compare with what the Linux tests
        # left in build/tests/cross-build/linux.
        windows) stage "windows: cross-build, tests under Wine" env ZOVEZ_JOBS="$jobs" bash scripts/test-windows.sh build/tests ;;
        asan)    stage "asan+ubsan: build" asan_build && stage "asan+ubsan: tests (all but Ardour)" asan_test ;;
        tsan)    stage "tsan: build" tsan_build && stage "tsan: threading tests" tsan_test ;;
        fuzz)    stage "fuzz: state blob and preset file" env ZOVEZ_JOBS="$jobs" bash scripts/run-fuzz.sh "${ZOVEZ_FUZZ_SECONDS:-180}" ;;
        *)       echo "unknown stage $s"; failed=1 ;;
    esac
done

echo
echo "== Summary ($((SECONDS - total_start)) s in all)"
printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
    echo "Some stages FAILED."
fi
echo "Total: $tests_passed passed, $tests_failed failed, $tests_skipped skipped"
exit "$failed"
