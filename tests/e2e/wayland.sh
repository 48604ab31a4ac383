#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program as a native Wayland client: a private weston (its X11 backend, nested in Xvfb so
# that xdotool's keys reach it, with the kiosk shell, which gives the program's window the
# keyboard) runs it with Qt's Wayland plugin and a list on the command line; the digit 3 typed
# into weston must sound pad 3, and only pad 3, in the captured sound.
# Usage: wayland.sh PROGRAM OUTPUT_DIR
set -euo pipefail
program=$1
out=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
rm -f "$out/wayland.raw" "$out/wayland-failure.png"

failure_shot=$out/wayland-failure.png
. "$here/x_session.sh"
in_xvfb 1024x768 "$@"

python3 "$here/tone_pads.py" make "$(dirname "$program")/Tobermix 0308 beta Demo List.tbmx" "$out"
export XDG_RUNTIME_DIR=$(mktemp -d)
weston --backend=x11-backend.so --shell=kiosk-shell.so --socket=tobermix-test \
    --width=800 --height=600 --idle-time=0 >"$out/weston.log" 2>&1 &
wm=$!
weston_up() { [ -S "$XDG_RUNTIME_DIR/tobermix-test" ] && xdotool search --class weston >/dev/null 2>&1; }
wait_for "weston to take clients" weston_up

WAYLAND_DISPLAY=tobermix-test QT_QPA_PLATFORM=wayland QT_LOGGING_RULES="tobermix.lists=true" \
    TOBERMIX_AUDIO=sdl SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out/wayland.raw" \
    "$program" "$out/tones.tbmx" >"$out/wayland-program.log" 2>&1 &
app=$!
list_loaded() {
    grep -q "Could not load the Qt platform plugin" "$out/wayland-program.log" &&
        fail "Qt's Wayland plugin is missing"
    grep -q "tobermix.lists: 10 of 10 pads hold a file" "$out/wayland-program.log"
}
wait_for "the list to fill the pads under Wayland" list_loaded

# weston's own window on the X display takes the keys and hands them to the focused client: the
# kiosk shell focuses the program's window once it is on screen, which a screenshot of weston's
# output shows (its empty screen is one colour).
output=$(xdotool search --class weston | head -1)
drawn() {
    import -window "$output" "$out/wayland-screen.png" 2>/dev/null &&
        [ "$(convert "$out/wayland-screen.png" -format %k info:)" -gt 16 ]
}
wait_for "the program's window on weston's screen" drawn
# Not --sync: it waits for a focus event without end, and on a busy machine weston's window may
# have the focus before the call; the keys below are typed again until one arrives.
xdotool windowfocus "$output" || true
# On a loaded machine the window can be on screen a moment before weston gives it the keyboard,
# and a key typed then goes nowhere: it is typed again until the pad starts (a key that did
# arrive would show as a second start below).
pad3_started() { python3 "$here/tone_pads.py" started "$out/wayland.raw" 3 1; }
for _ in 1 2 3 4; do
    # A click on an empty spot of the board gives the program weston's keyboard focus for sure.
    xdotool mousemove --window "$output" 400 480 click 1
    xdotool key 3
    for _ in $(seq 50); do
        pad3_started && break 2
        sleep 0.1
    done
done
pad3_sounded() { python3 "$here/tone_pads.py" ended "$out/wayland.raw" 3 1; }
wait_for "pad 3 to sound" pad3_sounded
python3 "$here/tone_pads.py" check "$out/wayland.raw" "3=1" || fail "the captured sound"
echo "ok: under Wayland the list filled the pads and the digit 3 sounded pad 3"
