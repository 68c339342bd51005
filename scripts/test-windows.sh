#!/usr/bin/env bash
# Cross-builds the Windows plug-in and its host test and runs the test under
# Wine, in a throwaway Wine prefix inside the build folder.
#
#   scripts/test-windows.sh [LINUX_BUILD]     (default: build/tests)
#
# The host test compares the parameter table and state blob with those the
# Linux host test left in LINUX_BUILD/host-reference (scripts/run-tests.sh runs
# the Linux suite first).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

linux_build="${1:-build/tests}"

zovez_ensure_packages $ZOVEZ_BUILD_PACKAGES $ZOVEZ_WINDOWS_PACKAGES $ZOVEZ_WINDOWS_TEST_PACKAGES

bash scripts/build-windows.sh --tests

export WINEPREFIX="$PWD/build/windows/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: the prefix must not offer to download them.
export WINEDLLOVERRIDES="mscoree=;mshtml="

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"

cleanup() { WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true; }
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== Wine prefix: $WINEPREFIX"
    "$wine" wineboot -u >/dev/null 2>&1
    wineserver -w
fi

# Native paths for the test: Wine's drive Z: is the Linux root.
bundle="$(winepath -w "$PWD/build/windows/Zovez_artefacts/Release/VST3/Zovez.vst3/Contents/x86_64-win/Zovez.vst3" 2>/dev/null)"
export ZOVEZ_VST3_PATH="$bundle"

if [ -d "$linux_build/host-reference" ]; then
    export ZOVEZ_HOST_REFERENCE_IN="$(winepath -w "$(realpath "$linux_build/host-reference")" 2>/dev/null)"
else
    echo "note: no Linux reference in $linux_build/host-reference; the cross-build comparison is skipped"
fi

test_exe="build/windows/tests/host/zovez_host_tests_artefacts/Release/zovez_host_tests.exe"

echo "== Windows host test under Wine"
start=$(date +%s)
# A virtual display for the editor test. Wine's own processes are ended
# before the display goes away.
xvfb-run -a bash -c '"$@"; rc=$?; wineserver -k; exit $rc' run "$wine" "$test_exe" "${@:2}"
echo "== Windows host test passed in $(( $(date +%s) - start )) s"
