#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end on a small real X screen with a window manager: at QT_SCALE_FACTOR=2 on 1400x1000
# the main window's designed place would leave most of it off screen; it must open wholly
# visible, frame included, and so must the Quick Manual (F1).
# Usage: small_screen.sh PROGRAM OUTPUT_DIR
set -euo pipefail
program=$1
out=$(realpath -m "$2")
mkdir -p "$out"
rm -f "$out/small-failure.png"

failure_shot=$out/small-failure.png
. "$(cd "$(dirname "$0")" && pwd)/x_session.sh"
in_xvfb 1400x1000 "$@"
start_window_manager
sleep 1

QT_SCALE_FACTOR=2 TOBERMIX_AUDIO=sdl SDL_AUDIODRIVER=dummy "$program" \
    >"$out/small-program.log" 2>&1 &
app=$!

# The window with its frame lies inside the 1400x1000 screen (openbox reserves no panel).
check_visible() {
    local id=$1 what=$2 extents="" x y w h l r t b
    for _ in $(seq 100); do
            extents=$(xprop -id "$id" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')
        [ -n "$extents" ] && break
        sleep 0.1
    done
    [ -n "$extents" ] || fail "the window manager gave the $what no frame"
    # The window manager may still move it into place: read it once it stays put.
    settled() {
        local first
        first=$(xwininfo -id "$id" | grep -E "Absolute|Width|Height")
        sleep 0.1
        [ "$first" = "$(xwininfo -id "$id" | grep -E "Absolute|Width|Height")" ]
    }
    wait_for "the $what to stay put" settled
    IFS=, read -r l r t b <<<"$extents"
    x=$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left X: *//p')
    y=$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left Y: *//p')
    w=$(xwininfo -id "$id" | sed -n 's/.*Width: *//p')
    h=$(xwininfo -id "$id" | sed -n 's/.*Height: *//p')
    echo "$what: frame from $((x - l)),$((y - t)) to $((x + w + r)),$((y + h + b))"
    [ $((x - l)) -ge 0 ] && [ $((y - t)) -ge 0 ] && [ $((x + w + r)) -le 1400 ] &&
        [ $((y + h + b)) -le 1000 ] || fail "the $what is not wholly on the screen"
}

win=$(wait_window "^Tobermix v\. 0\.3 beta - ") || fail "the main window did not appear"
check_visible "$win" "main window"
xdotool windowactivate --sync "$win" || true
xdotool key F1
manual=$(wait_window "^Quick  Manual - ") || fail "F1 showed no Quick Manual"
check_visible "$manual" "Quick Manual"
echo "1 passed, 0 failed"
