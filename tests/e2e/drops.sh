#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drops from another program, as X delivers them: a small drag source (drag_source.cpp) drags
# onto pad 1, offering a copy or a move and proposing the move, as a file manager does. A refused
# drop (two files, a web address, a folder, a text file) must answer "ignore" and say why in a
# message box; a sound file must answer "copy", never "move", which would tell a file manager to
# delete its file.
# Usage: drops.sh PROGRAM DRAG_SOURCE OUTPUT_DIR
set -euo pipefail
program=$1
source_program=$2
out=$(realpath -m "$3")
mkdir -p "$out"
rm -rf "$out/drops"
mkdir -p "$out/drops/a folder"

failure_shot=$out/drops-failure.png
. "$(cd "$(dirname "$0")" && pwd)/x_session.sh"
in_xvfb 1600x1000 "$@"
start_window_manager

files=$out/drops
cp "$(dirname "$program")/Demo Sounds/Chime.flac" "$files/chime.flac"
cp "$files/chime.flac" "$files/second.flac"
printf 'Pad 1: the chime, then the applause.\n' >"$files/running order.flac"

capture=$out/drops.raw
rm -f "$capture"
TOBERMIX_AUDIO=sdl SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$capture" "$program" \
    >"$out/drops-program.log" 2>&1 &
app=$!
win=$(wait_window "^Tobermix v\. 0\.3 beta - ") || fail "the main window did not appear"
eval "$(xdotool getwindowgeometry --shell "$win")"
# The middle of pad 1's button, below the menu bar.
target_x=$((X + 64))
target_y=$((Y + HEIGHT - 383 + 86))
message_box="^Tobermix 0\.3\.0\.7 beta$"

# Drags ARGS... from a new drag source onto pad 1 and prints what the source was told.
drag() {
    "$source_program" "$@" >"$out/drag-answer.txt" 2>"$out/drag-source.log" &
    local source_pid=$! source_win
    source_win=$(wait_window "^drag source$") || fail "the drag source did not appear"
    eval "$(xdotool getwindowgeometry --shell "$source_win")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    sleep 0.2
    xdotool mousedown 1
    local step
    for step in 1 2 3 4 5 6 7 8; do
        xdotool mousemove $((X + WIDTH / 2 + (target_x - X - WIDTH / 2) * step / 8)) \
            $((Y + HEIGHT / 2 + (target_y - Y - HEIGHT / 2) * step / 8))
        sleep 0.1
    done
    xdotool mousemove "$target_x" "$target_y"
    sleep 0.3
    xdotool mouseup 1
    wait_for "the drag source to hear the answer" source_answered "$source_pid"
    cat "$out/drag-answer.txt"
}
source_answered() { ! kill -0 "$1" 2>/dev/null; }

expect_refusal() {
    local what=$1
    shift
    local answer
    answer=$(drag "$@")
    [ "$answer" = "ignore" ] || fail "a drop of $what was answered '$answer', not 'ignore'"
    local box
    box=$(wait_window "$message_box") || fail "no message box said why $what was refused"
    xdotool windowactivate --sync "$box" key Return || true
    wait_gone "$message_box" || fail "the message box about $what stayed up"
    echo "ok: $what refused and answered 'ignore'"
}

expect_refusal "two files" "$files/chime.flac" "$files/second.flac"
expect_refusal "a web address" "https://example.org/horn.mp3"
expect_refusal "a folder" "$files/a folder"
expect_refusal "a text file" "$files/running order.flac"

answer=$(drag "$files/chime.flac")
[ "$answer" = "copy" ] || fail "a drop of a sound file was answered '$answer', not 'copy'"
[ -f "$files/chime.flac" ] || fail "the dropped file is gone from its folder"
# Pad 1 now plays the chime: its key puts sound in the capture, and no box came.
xdotool windowactivate --sync "$win" || true
xdotool key --window "$win" 1
wait_captured "$capture" 500
xdotool search --onlyvisible --name "$message_box" >/dev/null 2>&1 &&
    fail "a message box came for a sound file"
python3 - "$capture" <<'PY' || fail "pad 1 played no sound after the drop"
import array, sys
samples = array.array("f", open(sys.argv[1], "rb").read())
sys.exit(0 if max((abs(s) for s in samples), default=0) > 0.01 else 1)
PY
echo "ok: a sound file taken and answered 'copy', and pad 1 plays it"
