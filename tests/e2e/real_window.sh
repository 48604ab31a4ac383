#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end in a real X window: starts the built program under Xvfb with a window manager and
# SDL's disk driver, opens the demo list from the Info menu with real mouse and key events,
# fires pads 1 and 2, checks the window title and the captured sound, and asks for the close
# question with Alt+F4. Leaves a screenshot in its output folder.
# Usage: real_window.sh PROGRAM OUTPUT_DIR
set -euo pipefail
program=$1
out=$2
mkdir -p "$out"
rm -f "$out/capture.raw" "$out/main-window.png"

failure_shot=$out/failure.png
. "$(cd "$(dirname "$0")" && pwd)/x_session.sh"
in_xvfb 1600x1000 "$@"
start_window_manager
sleep 1

TOBERMIX_AUDIO=sdl SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out/capture.raw" "$program" >"$out/program.log" 2>&1 &
app=$!

win=$(wait_window "^Tobermix v\. 0\.3 beta - ") || fail "the main window did not appear"
xdotool windowactivate --sync "$win" || true
wait_for "the main window to have the keyboard" has_focus "$win"

# Info is the third title on the menu bar; its third item is the demo list.
windows_of_program() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l; }
before=$(windows_of_program)
menu_open() { [ "$(windows_of_program)" -gt "$before" ]; }
xdotool mousemove --window "$win" 110 8 click 1
wait_for "the Info menu to open" menu_open
xdotool key Down Down Down Return
wait_for "the window title 'Tobermix 0308 beta Demo List.tbmx - Tobermix v. 0.3 beta'" \
    titled "$win" "Tobermix 0308 beta Demo List.tbmx - Tobermix v. 0.3 beta"

# Pad 2 comes in 0.6 s of sound after pad 1, and the check reads 1.6 s after pad 1's start:
# counted on the capture's own clock.
xdotool key --window "$win" 1
wait_captured "$out/capture.raw" 600
xdotool key --window "$win" 2
wait_captured "$out/capture.raw" 1500
import -window root "$out/main-window.png"

python3 "$(dirname "$0")/check_capture.py" "$out/capture.raw" || fail "the captured sound"

xdotool key --window "$win" alt+F4
confirm=""
for _ in $(seq 25); do
    confirm=$(xdotool search --name "^Confirm$" 2>/dev/null | head -1 || true)
    [ -n "$confirm" ] && break
    sleep 0.2
done
[ -n "$confirm" ] || fail "no close question after Alt+F4"
import -window root "$out/close-question.png"
kill -0 "$app" || fail "the program ended without asking"
xdotool key Escape
wait_gone "^Confirm$" || fail "Esc left the close question up"
# Nothing to wait for when nothing must happen: half a second for an end that must not come.
sleep 0.5
kill -0 "$app" || fail "Esc on the close question ended the program"

# SIGTERM ends the program normally, without a question.
kill -TERM "$app"
status=0
for _ in $(seq 50); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app" 2>/dev/null && fail "SIGTERM did not end the program"
wait "$app" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status on SIGTERM"
echo "1 passed, 0 failed"
