#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Keys from other programs on a real X display with a window manager: with "Fire the pads from
# other programs" on and another program's window focused, Ctrl+Alt+3 fires pad 3, a held
# Ctrl+Alt+5 fires pad 5 once, Ctrl+Alt+4 works with NumLock and CapsLock on, Ctrl+Alt+- stops
# a playing pad, and the focus stays with the other program throughout. Pad 7's key is changed
# to Ctrl+Alt+Z in the settings file; after the layout changes to German while the program runs
# (setxkbmap de: Z moves to the key Y had), the keys are grabbed again, so Ctrl+Alt+Z still fires
# pad 7 and Ctrl+Alt+3 pad 3. Each pad sounds its own tone (tone_pads.py), so the captured sound
# tells which pads started and how often. Last, pad 8's key is changed to Ctrl+Alt+Q in the keys
# window, and fires pad 8 from the other program.
# Usage: global_keys.sh PROGRAM OUTPUT_DIR
set -euo pipefail
program=$1
out=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
rm -rf "$out/global.raw" "$out/global-failure.png" "$out/global-config"

failure_shot=$out/global-failure.png
. "$here/x_session.sh"
in_xvfb 1600x1000 "$@"

python3 "$here/tone_pads.py" make "$(dirname "$program")/Tobermix 0308 beta Demo List.tbmx" "$out"
start_window_manager
# X's own auto-repeat, as on a desktop: a held key repeats after 250 ms, 25 times a second.
xset r on
xset r rate 250 25
setxkbmap us
cleanup() { kill ${app:-} ${other:-} ${wm:-} 2>/dev/null || true; }

# The setting as the Options window leaves it.
mkdir -p "$out/global-config/tobermix"
printf '[Keys]\nFireFromOtherPrograms=true\nPad7=Ctrl+Alt+Z\n' \
    >"$out/global-config/tobermix/tobermix.conf"
XDG_CONFIG_HOME=$out/global-config QT_LOGGING_RULES="tobermix.keys.info=true" TOBERMIX_AUDIO=sdl SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE="$out/global.raw" "$program" "$out/tones.tbmx" >"$out/global-program.log" 2>&1 &
app=$!
win=$(wait_window "^tones\.tbmx - Tobermix v\. 0\.3 beta$") || fail "the main window did not open the list"

xmessage -name other -title "Another program" "another program" &
other=$!
focus=$(wait_window "^Another program$") || fail "the other window did not appear"
xdotool windowactivate --sync "$focus" || true
wait_for "the other window to have the keyboard" has_focus "$focus"

pad_ended() {
    wait_for "pad $1 to have sounded $2 time(s) and gone quiet" \
        python3 "$here/tone_pads.py" ended "$out/global.raw" "$1" "$2"
}

# The program may still be grabbing its keys anew after the layout set above reached it: the
# first key is typed again until pad 3 starts (a key that did arrive shows as a second start).
for _ in 1 2 3 4; do
    xdotool key ctrl+alt+3
    for _ in $(seq 30); do
        python3 "$here/tone_pads.py" started "$out/global.raw" 3 1 && break 2
        sleep 0.1
    done
done
pad_ended 3 1
# Held for a second: X repeats it, the pad starts once (pad 5's tone is half a second).
xdotool keydown ctrl+alt+5
sleep 1
xdotool keyup ctrl+alt+5
pad_ended 5 1
numlock=$(xset q | sed -n 's/.*Num Lock: *\(on\|off\).*/\1/p')
[ "$numlock" = "on" ] || xdotool key Num_Lock
xdotool key Caps_Lock
xdotool key ctrl+alt+4
pad_ended 4 1
xdotool key Caps_Lock
xdotool key Num_Lock
# Pad 6 plays 3 s unless stopped.
xdotool key ctrl+alt+6
wait_for "pad 6 to sound" python3 "$here/tone_pads.py" started "$out/global.raw" 6 1
xdotool key ctrl+alt+minus
pad_ended 6 1
longest=$(python3 "$here/tone_pads.py" runs "$out/global.raw" 6 | sort -n | tail -1)
echo "pad 6 sounded for $longest s"
python3 -c "import sys; sys.exit(0 if float('$longest') < 2.9 else 1)" ||
    fail "Ctrl+Alt+- did not stop pad 6 ($longest s)"
xdotool key ctrl+alt+z
pad_ended 7 1

# Another layout while the program runs: its keys are let go and grabbed again.
setxkbmap de
regrabbed() { grep -q "keys grabbed again after a keyboard change; 11 of 11 taken" "$out/global-program.log"; }
wait_for "the keys to be grabbed again after the layout change" regrabbed
xdotool key ctrl+alt+z
pad_ended 7 2
xdotool key ctrl+alt+3
pad_ended 3 2
has_focus "$focus" || fail "a key from another program moved the keyboard to Tobermix"

# A key changed in the keys window: Options, "Keys...", pad 8's "Change" (reached with Tab: the
# "Change" buttons in pad order, with pad 7's "Default" after its own, since its key is not the
# default), then Ctrl+Alt+Q. It is kept in the settings file and fires pad 8 from the other
# program once the windows are closed.
xdotool windowactivate --sync "$win" || true
wait_for "the main window to have the keyboard" has_focus "$win"
xdotool mousemove --window "$win" 60 8 click 1
options=$(wait_window "^Options - Tobermix v\.0\.3 beta$") || fail "no Options window"
eval "$(xdotool getwindowgeometry --shell "$options")"
xdotool mousemove --window "$options" $((WIDTH - 58)) 172 click 1
keys=$(wait_window "^Keys from other programs - Tobermix$") || fail "Keys... opened no keys window"
wait_for "the keys window to have the keyboard" has_focus "$keys"
xdotool key --delay 50 Tab Tab Tab Tab Tab Tab Tab Tab space
xdotool key ctrl+alt+q
key_kept() { grep -qx "Pad8=Ctrl+Alt+Q" "$out/global-config/tobermix/tobermix.conf"; }
wait_for "Ctrl+Alt+Q in the settings file for pad 8" key_kept
xdotool key Escape
wait_gone "^Keys from other programs - Tobermix$" || fail "Esc left the keys window open"
xdotool mousemove --window "$options" 269 $((HEIGHT - 25)) click 1 # "Close", at the foot of the window
wait_gone "^Options - Tobermix v\.0\.3 beta$" || fail "Close left Options open"
xdotool windowactivate --sync "$focus" || true
wait_for "the other window to have the keyboard again" has_focus "$focus"
xdotool key ctrl+alt+q
pad_ended 8 1

python3 "$here/tone_pads.py" check "$out/global.raw" "3=2,4=1,5=1,6=1,7=2,8=1" || fail "the captured sound"
echo "PASS"
