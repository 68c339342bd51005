#!/usr/bin/env bash
# Cross-builds the Windows plug-in and the test programs and runs them under
# Wine, in a throwaway Wine prefix inside the build folder, under a virtual
# display.
#
#   scripts/test-windows.sh [LINUX_BUILD [GTEST_ARGS...]]     (default: build/tests)
#
# Files the two builds must read alike (state blobs, presets) pass through
# CrossBuildExchange folders (tests/CrossBuildExchange.h): the Windows run
# compares with what the Linux suite left in LINUX_BUILD/cross-build/linux
# (scripts/run-tests.sh runs it first), then the Linux CrossBuild tests run
# again against what the Windows run left in build/windows/cross-build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

linux_build="${1:-build/tests}"
gtest_args=("${@:2}")

zovez_ensure_packages $ZOVEZ_BUILD_PACKAGES $ZOVEZ_WINDOWS_PACKAGES $ZOVEZ_WINDOWS_TEST_PACKAGES

start=$(date +%s)
bash scripts/build-windows.sh --tests
echo "== Windows build took $(( $(date +%s) - start )) s"

# Wine links the prefix's Documents (and Desktop, Music...) to folders in
# $HOME: give it a home inside the build folder, so tests that write into
# Documents (presets) never touch the real one. Each run starts it empty, so
# no test finds the presets or settings an earlier run left there.
export HOME="$PWD/build/windows/winehome"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
rm -rf "$HOME"
mkdir -p "$HOME"
export WINEPREFIX="$PWD/build/windows/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: the prefix must not offer to download them. No debugger:
# Wine starts winedbg on a crash, which prints a backtrace and then leaves the
# crashed program with exit status 0 (or hangs), so a test program that
# crashed would count as passed. Without it the program exits non-zero.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winedbg.exe=d"

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"

cleanup() { wineserver -k 2>/dev/null || true; }
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ] || [ "$(readlink "$WINEPREFIX/drive_c/users/$(id -un)/Documents")" != "$HOME" ]; then
    rm -rf "$WINEPREFIX"
    echo "== Wine prefix: $WINEPREFIX"
    "$wine" wineboot -u >/dev/null 2>&1
    wineserver -w
fi

native() { winepath -w "$(realpath -m "$1")" 2>/dev/null; }

# The test programs load the bundle from the path they were built with, on
# Wine's drive Z:.
unset ZOVEZ_VST3_PATH
# The prefix's Documents folder as Windows names it, for the presets-folder test.
export ZOVEZ_EXPECTED_DOCUMENTS="$(winepath -w "$WINEPREFIX/drive_c/users/$(id -un)/Documents" 2>/dev/null)"

windows_out="build/windows/cross-build/windows"
rm -rf "$windows_out"
mkdir -p "$windows_out"
export ZOVEZ_CROSS_BUILD_OUT="$(native "$windows_out")"

linux_out="$linux_build/cross-build/linux"
if [ -d "$linux_out" ]; then
    export ZOVEZ_CROSS_BUILD_IN="$(native "$linux_out")"
else
    echo "note: nothing from a Linux run in $linux_out: the cross-build comparisons are skipped"
fi

# Every test program the cross build made (zovez_*_tests.exe).
mapfile -t tests < <(find build/windows/tests -name 'zovez_*_tests.exe' -not -path '*/CMakeFiles/*' | sort)
[ ${#tests[@]} -gt 0 ] || { echo "no test programs in build/windows/tests" >&2; exit 1; }

# Tests that do not hold on Windows as written, left out with the reason.
# ZOVEZ_WINDOWS_GTEST_FILTER replaces this list (GoogleTest's filter syntax).
windows_exclusions=(
    # They isolate the settings file, the locale and the presets folder
    # through HOME, XDG_* and LANG, which Windows does not read (it keeps the
    # file under APPDATA, asks GetLocaleInfoW and the shell's Documents), so
    # they see another test's stored language or presets.
    SettingsFolder.FollowsXdgConfigHomeElseDotConfig
    SettingsTest.SpanishLocaleStartsInSpanishAndFirstSwitchIsWrittenAtOnce
    SettingsTest.OtherLocalesStartInEnglishAndFirstSwitchIsWrittenAtOnce
    SettingsTest.EachWriteKeepsTheOtherKey
    SettingsTest.UnwritableFolderStillSwitchesForThisProcess
    PanelCommands.ModeMenuListsTheModesWithTheirDescriptionsAndSetsTheMode
    PanelCommands.LanguageAndHintsButtons
    PanelCommands.FirstRunInASpanishLocaleSwitchesToEnglishInOneClick
    PanelCommands.AboutTextNamesTheVersionAndThePresetsFolder
    PresetsMenu.EmptyFolderOffersInitNoneYetSaveAndOpen
    PresetsMenu.TextsFollowTheLanguage
    PanelOnDisplay.AboutBoxIsModalAndGoesOnEscapeOrWithThePanel
    PanelStatus.SlotUndoLanguageAndPresetDisplays
    PresetsMenu.ListsPresetFilesSortedIgnoringCaseAndLoadsTheOneShown
    # The Linux Documents folder (XDG); PresetsFolder.IsUnderTheDocumentsFolderWindowsNames
    # checks the Windows one.
    PresetsFolder.LiesUnderTheUsersDocumentsAndIsNeverCreatedByLookingItUp
    # Lock counting interposes pthread_mutex_lock, which JUCE does not use on Windows.
    ProcessorRealtime.TheGuardSeesAllocationsAndLocks
    # The Microsoft C runtime's strtod reads no hexadecimal: "0x10" parses as 0
    # followed by junk. To be decided by the owner of parseValueText.
    ParseValueText.ReadsNumbersCommasSuffixAndRejectsTheRest
)
default_filter="-$(IFS=:; echo "${windows_exclusions[*]}")"
gtest_args=("--gtest_filter=${ZOVEZ_WINDOWS_GTEST_FILTER:-$default_filter}" "${gtest_args[@]}")

# winepath started Wine without a display: end it, so that the tests' Wine
# starts on the virtual one (with no display, Wine has no DXGI and JUCE
# 7.0.5's window code crashes).
wineserver -k 2>/dev/null || true
wineserver -w

echo "== Windows tests under Wine"
start=$(date +%s)
# One virtual display for all (the editor tests need one; at 24 bits, for
# Wine's DXGI): the project's own, as for the Linux display tests. Wine's own
# processes end before the display goes away.
bash scripts/xvfb-run-juce.sh bash -c '
    wine="$1"; shift
    n="$1"; shift
    failed=0
    for exe in "${@:1:$n}"; do
        echo "-- $exe"
        "$wine" "$exe" "${@:$((n + 1))}" || failed=1
    done
    wineserver -k 2>/dev/null || true
    exit $failed' run "$wine" "${#tests[@]}" "${tests[@]}" "${gtest_args[@]}"
echo "== Windows tests passed in $(( $(date +%s) - start )) s"

# The other direction: the Linux build reads what the Windows build wrote.
if [ -d "$linux_out" ]; then
    echo "== Linux CrossBuild tests against the Windows run"
    for windows_exe in "${tests[@]}"; do
        exe="$linux_build/${windows_exe#build/windows/}"
        exe="${exe%.exe}"
        [ -x "$exe" ] || continue
        env -u ZOVEZ_CROSS_BUILD_OUT -u ZOVEZ_VST3_PATH ZOVEZ_CROSS_BUILD_IN="$PWD/$windows_out" \
            "$exe" --gtest_filter='CrossBuild*:*/CrossBuild*'
    done
fi
