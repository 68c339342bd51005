#!/usr/bin/env bash
# Runs the built Zovez.vst3 in Ardour 7 with no display: scans the bundle
# with Ardour's VST3 scanner, then runs zovez_session.lua in ardour7-lua on
# the Dummy backend, once to create the session and once per processing mode
# to measure it.
#
# Usage: run-ardour-test.sh PATH/TO/Zovez.vst3
# Exit status: 0 passed, 1 failed, 77 skipped (Ardour is not installed).
set -uo pipefail

bundle="${1:?usage: run-ardour-test.sh PATH/TO/Zovez.vst3}"
here="$(cd "$(dirname "$0")" && pwd)"
ardour_lua="${ZOVEZ_ARDOUR_LUA:-ardour7-lua}"
scanner="${ZOVEZ_ARDOUR_VST3_SCANNER:-/usr/lib/ardour7/ardour-vst3-scanner}"

if ! command -v "$ardour_lua" > /dev/null || [ ! -x "$scanner" ]; then
    echo "Ardour 7 is not installed (apt-get install -y --no-install-recommends ardour;"
    echo "scripts/run-tests.sh installs it)."
    if [ "${CI:-}" = "true" ]; then
        echo "FAILED: CI must run this test."
        exit 1
    fi
    echo "SKIPPED: the Ardour integration test needs Ardour."
    exit 77
fi

if [ ! -f "$bundle/Contents/x86_64-linux/Zovez.so" ]; then
    echo "FAILED: no plug-in bundle at $bundle"
    exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/zovez-ardour.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Ardour keeps its configuration, plug-in cache and the user's VST3 presets
# under these: a private set for each run.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export VST3_PATH="$work/vst3"
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CACHE_HOME" "$VST3_PATH"

# The test signal and meter are Lua DSP plug-ins Ardour finds among the
# user's scripts.
cp "$here/zovez_test_signal.lua" "$here/zovez_test_meter.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"

# Ardour uses a cache entry only when it is newer than the module (1 s
# resolution): date the copied bundle back before scanning it.
cp -R "$bundle" "$VST3_PATH/Zovez.vst3"
find "$VST3_PATH" -exec touch -d '-1 minute' {} +

echo "== Scanning Zovez.vst3 with Ardour's VST3 scanner"
if ! LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$scanner" -q -f "$VST3_PATH/Zovez.vst3"; then
    echo "FAILED: Ardour's VST3 scanner rejected the bundle"
    exit 1
fi
if ! grep -qs 'name="Zovez" vendor="Vevizoruduza"' "$XDG_CACHE_HOME"/ardour7/vst/*.v3i; then
    echo "FAILED: Ardour's plug-in cache has no entry for Zovez"
    cat "$XDG_CACHE_HOME"/ardour7/vst/*.v3i 2> /dev/null
    exit 1
fi

failures=0
run_stage()
{
    # Ardour's own chatter on stderr (and its empty lines) hides the results.
    ZOVEZ_ARDOUR_SESSION_DIR="$work/session" timeout 180 stdbuf -oL "$ardour_lua" "$here/zovez_session.lua" 2>&1 \
        | grep -v -e '^$' -e '^\[WARNING\]: Falling back to Reasonable Synth' -e '^lua/unknown direct dispatch' \
                  -e '^Butler drops pool trash'
    local status=${PIPESTATUS[0]}
    if [ "$status" -ne 0 ]; then
        echo "   (ardour7-lua exited with status $status)"
        failures=$((failures + 1))
    fi
    return "$status"
}

echo "== Creating the session"
if ! ZOVEZ_ARDOUR_STAGE=create run_stage; then
    echo "FAILED: could not set up the Ardour session"
    exit 1
fi

for mode in 0 1 2; do
    echo "== Measuring in mode $mode"
    ZOVEZ_ARDOUR_STAGE=measure ZOVEZ_ARDOUR_MODE=$mode run_stage
done

if [ "$failures" -ne 0 ]; then
    echo "FAILED: $failures of 3 modes failed in Ardour"
    exit 1
fi
echo "Zovez works in Ardour in all three modes"
