#!/usr/bin/env bash
# Runs a program under a virtual X display of its own that JUCE windows
# accept, then ends the display; exits with the program's status.
#   scripts/xvfb-run-juce.sh PROGRAM [ARGS...]
# CTest runs the tests that open real windows through it; scripts/test-windows.sh
# runs Wine under it. Needs Debian's xvfb, x11-utils (xprop) and xauth
# (scripts/packages.sh).
#
# Why not plain xvfb-run:
# - There is no window manager on a bare Xvfb, so the window-manager atoms
#   (WM_PROTOCOLS, _NET_WM_STATE, ...) have never been interned. JUCE looks
#   several of them up "only if they exist" and then uses the answer, None,
#   in requests such as setting WM_PROTOCOLS on its window: the X server
#   answers BadAtom and JUCE's first window takes the program down. So the
#   atoms are interned here before the program starts (by setting a property
#   on the root window that names them), and the server runs with -noreset:
#   a server resets when its last client disconnects and would forget them.
# - 24-bit colour: JUCE renders into 32-bit images and wants a TrueColor
#   visual, and Wine's DXGI will not start on less.
# - The server picks a free display number itself and reports it (-displayfd),
#   so runs started at the same moment (parallel CTest, other builds on the
#   machine) never race for one number, as xvfb-run -a can.
# - Clients need the display's cookie, kept in a file of this run's own.
set -u

if [ $# -lt 1 ]; then
    echo "usage: $0 PROGRAM [ARGS...]" >&2
    exit 2
fi

screen="1920x1200x24"

# What JUCE 7 asks for only if it exists (XWindowSystemUtilities::Atoms::getIfExists
# and its callers): ICCCM, EWMH and Motif names every window manager defines.
wm_atoms="WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE
    _NET_WM_PING _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO
    _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN _NET_WM_STATE_SKIP_TASKBAR
    _NET_WM_STATE_ABOVE _NET_FRAME_EXTENTS _NET_WORKAREA _NET_WM_ALLOWED_ACTIONS
    _NET_WM_ACTION_RESIZE _NET_WM_ACTION_FULLSCREEN _NET_WM_ACTION_MINIMIZE
    _NET_WM_ACTION_CLOSE _MOTIF_WM_HINTS"

for tool in Xvfb xauth xprop; do
    if ! command -v "$tool" > /dev/null; then
        echo "$0: $tool is missing (install xvfb, xauth and x11-utils)" >&2
        exit 2
    fi
done

run_dir="$(mktemp -d "${TMPDIR:-/tmp}/zovez-xvfb.XXXXXX")" || exit 2
server=""

stop_server()
{
    if [ -n "$server" ]; then
        kill "$server" 2> /dev/null
        wait "$server" 2> /dev/null
        server=""
    fi
    rm -rf "$run_dir"
}
trap stop_server EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# One cookie entry that matches any display number (family "wild", empty
# number): the number is known only once the server runs. The server reads
# the same file.
export XAUTHORITY="$run_dir/Xauthority"
cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
protocol="$(printf 'MIT-MAGIC-COOKIE-1' | od -An -tx1 | tr -d ' \n')"
: > "$XAUTHORITY"
echo "ffff 0000  0000  0012 $protocol 0010 $cookie" | xauth -q nmerge - || exit 2

Xvfb -displayfd 3 -screen 0 "$screen" -noreset -nolisten tcp -auth "$XAUTHORITY" \
    3> "$run_dir/display" 2> "$run_dir/Xvfb.log" &
server=$!

# The server writes its number once it accepts connections.
number=""
for _ in $(seq 400); do
    read -r number 2> /dev/null < "$run_dir/display"
    case "$number" in
        [0-9]*) break ;;
    esac
    if ! kill -0 "$server" 2> /dev/null; then
        echo "$0: Xvfb did not start:" >&2
        cat "$run_dir/Xvfb.log" >&2
        exit 2
    fi
    sleep 0.05
done

case "$number" in
    [0-9]*) ;;
    *) echo "$0: Xvfb gave no display number within 20 s" >&2; exit 2 ;;
esac

export DISPLAY=":$number"

for atom in $wm_atoms; do
    xprop -root -f ZOVEZ_WM_ATOM 32a -set ZOVEZ_WM_ATOM "$atom" \
        || { echo "$0: could not intern $atom on $DISPLAY" >&2; exit 2; }
done

"$@"
