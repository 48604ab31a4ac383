#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end on a real X display with a window manager, driven as a user drives it: where the
# main window's frame lands, a held digit, Enter, Space, keypad digits (NumLock on and off) and
# Alt+digit firing their pad once, the number row on French and German layouts, the menu
# shortcuts from the Quick Manual (and held back by a modal box), F1 bringing back a minimised
# manual, Enter on the Options window's "Close", Esc stopping every pad in the main window but not
# from the Options window, and a message box wide enough for its caption.
# Each pad sounds its own tone (tone_pads.py), so the captured sound tells which pads started and
# how often.
# Usage: keys_and_windows.sh PROGRAM OUTPUT_DIR
set -euo pipefail
program=$1
out=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
rm -f "$out/keys.raw" "$out"/manual-*.png "$out/keys-failure.png"

failure_shot=$out/keys-failure.png
. "$here/x_session.sh"
in_xvfb 1600x1000 "$@"

python3 "$here/tone_pads.py" make "$(dirname "$program")/Tobermix 0308 beta Demo List.tbmx" "$out"
start_window_manager
# X's own auto-repeat, as on a desktop: a held key repeats after 250 ms, 25 times a second.
xset r on
xset r rate 250 25
setxkbmap us
sleep 1

TOBERMIX_AUDIO=sdl SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out/keys.raw" "$program" \
    >"$out/keys-program.log" 2>&1 &
app=$!

visible() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }

win=$(wait_window "^Tobermix v\. 0\.3 beta - ") || fail "the main window did not appear"
xdotool windowactivate --sync "$win" || true
wait_for "the main window to have the keyboard" has_focus "$win"

# The frame, not the client area, sits at the designed position 514,129.
X=$(xwininfo -id "$win" | sed -n 's/.*Absolute upper-left X: *//p')
Y=$(xwininfo -id "$win" | sed -n 's/.*Absolute upper-left Y: *//p')
extents=""
for _ in $(seq 100); do
    extents=$(xprop -id "$win" _NET_FRAME_EXTENTS | sed -n 's/.*= //p')
    [ -n "$extents" ] && break
    sleep 0.1
done
if [ -z "$extents" ]; then
    xdotool search --name "^Tobermix v" >&2 || true
    xwininfo -root -tree | grep -i tobermix >&2 || true
    pgrep -a openbox >&2 || true
    fail "the window manager gave the main window no frame"
fi
left=${extents%%,*}
top=$(echo "$extents" | cut -d, -f3 | tr -d ' ')
frame="$((X - left)),$((Y - top))"
echo "main window frame at $frame, client at $X,$Y, frame extents $extents"
[ "$frame" = "514,129" ] || fail "the main window's frame is at $frame"

# A short message makes a narrow box; it must still hold its whole caption in openbox's title
# bar: the caption in openbox's title font (sans, bold, 8 points) and the bar's icon and three
# buttons, 20 pixels each, plus margins.
xdotool key 1
box=$(wait_window "^Tobermix 0\.3\.0\.7 beta$") || fail "pad 1 showed no message"
wait_for "the message box to have the keyboard" has_focus "$box"
caption=$(convert -font DejaVu-Sans-Bold -pointsize 8 -density 96 label:"Tobermix 0.3.0.7 beta" \
    -format %w info:)
box_width=$(xwininfo -id "$box" | sed -n 's/.*Width: *//p')
echo "message box $box_width px wide for a caption of $caption px"
[ "$box_width" -ge $((caption + 4 * 20 + 16)) ] || fail "the box is too narrow for its caption"
xdotool key Return
wait_gone "^Tobermix 0\.3\.0\.7 beta$" || fail "the message stayed"

# Ctrl+O, type the list's path in the dialog.
xdotool key ctrl+o
dialog=$(wait_window "^Tobermix v\. 0\.3 beta file$") || fail "Ctrl+O showed no open dialog"
wait_for "the open dialog to have the keyboard" has_focus "$dialog"
xdotool type --delay 5 "$out/tones.tbmx"
xdotool key Return
wait_gone "^Tobermix v\. 0\.3 beta file$" || fail "the open dialog stayed"
wait_for "the window title 'tones.tbmx - Tobermix v. 0.3 beta'" titled "$win" "tones.tbmx - Tobermix v. 0.3 beta"

# A digit held for 1.5 s: one start (pad 6's tone is 3 s long, so it must not be cut either).
xdotool keydown 6
sleep 1.5
xdotool keyup 6

# The number row fires pads on every layout: French "1" needs Shift, French "é" is the key of
# "2", German "§" is Shift and the key of "3". The program learns of a new keymap from X with
# nothing to see from outside, hence the pauses.
setxkbmap fr
sleep 0.2
xdotool key 1
sleep 0.2
xdotool key eacute
setxkbmap de
sleep 0.2
xdotool key section
setxkbmap us
sleep 0.2

# Waits until PAD has sounded N times in the capture and is quiet again.
pad_ended() {
    wait_for "pad $1 to have sounded $2 time(s) and gone quiet" \
        python3 "$here/tone_pads.py" ended "$out/keys.raw" "$1" "$2"
}

# Enter held on a focused pad: the click starts pad 5 (its 0.5 s tone ends), then one start for
# the whole hold. A key is held for a set time (X's auto-repeat needs it held); each next step
# waits for the tone before it to end.
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove --window "$win" 534 $((HEIGHT - 383 + 91)) click 1
pad_ended 5 1
xdotool keydown Return
sleep 1.0
xdotool keyup Return
pad_ended 5 2
# Space held on the same focused pad, a keypad digit and Alt+digit held: one start each.
hold() {
    xdotool keydown "$1"
    sleep 0.8
    xdotool keyup "$1"
    pad_ended "$2" "$3"
}
hold space 5 3
numlock=$(xset q | sed -n 's/.*Num Lock: *\(on\|off\).*/\1/p')
[ "$numlock" = "on" ] || xdotool key Num_Lock
hold KP_7 7 1
# With NumLock off the same keys send KP_Left, KP_Home ...: they still fire their pads.
xdotool key Num_Lock
hold KP_Left 4 1
hold alt+8 8 1
xdotool key Escape

python3 "$here/tone_pads.py" check "$out/keys.raw" "1,2,3,4=1,5=3,6=1,7=1,8=1" ||
    fail "the captured sound"

# F1 opens the Quick Manual; F1 pressed in the manual itself reloads it and scrolls back.
xdotool key F1
manual=$(wait_window "^Quick  Manual - ") || fail "F1 showed no Quick Manual"
differs() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" != "0" ]; }
# The manual as drawn once two screenshots in a row are the same.
shot_settled() {
    import -window "$manual" "$out/manual-previous.png"
    sleep 0.1
    import -window "$manual" "$1"
    ! differs "$out/manual-previous.png" "$1"
}
wait_for "the Quick Manual to be drawn" shot_settled "$out/manual-top.png"
wait_for "the Quick Manual to have the keyboard" has_focus "$manual"
xdotool key Next Next Next
scrolled() { shot_settled "$out/manual-scrolled.png" && differs "$out/manual-top.png" "$out/manual-scrolled.png"; }
wait_for "Page Down to scroll the manual" scrolled
xdotool key F1
back_at_top() { shot_settled "$out/manual-again.png" && ! differs "$out/manual-top.png" "$out/manual-again.png"; }
wait_for "F1 in the manual to go back to its top" back_at_top

# The menu shortcuts from the manual; a modal box holds them back.
xdotool key ctrl+s
wait_window "^Saving PAD Preset list$" >/dev/null || fail "Ctrl+S in the manual did nothing"
xdotool key Escape
wait_gone "^Saving PAD Preset list$" || fail "the save dialog stayed"
xdotool windowactivate --sync "$manual" || true
xdotool key ctrl+q
wait_window "^Confirm$" >/dev/null || fail "Ctrl+Q in the manual did nothing"
xdotool key ctrl+s
# Nothing to wait for when nothing must happen: half a second for a dialog that must not come.
sleep 0.5
visible "^Saving PAD Preset list$" && fail "Ctrl+S got past the modal question"
xdotool key Escape
wait_gone "^Confirm$" || fail "the question stayed"
kill -0 "$app" || fail "Esc on the quit question ended the program"
xdotool windowactivate --sync "$manual" || true
xdotool key ctrl+o
wait_window "^Confirm$" >/dev/null || fail "Ctrl+O in the manual did nothing"
xdotool key Escape
wait_gone "^Confirm$" || fail "the question stayed"

# F1 brings a minimised manual back.
xdotool windowminimize --sync "$manual"
wait_gone "^Quick  Manual - " || fail "the manual did not minimise"
xdotool windowactivate --sync "$win" || true
xdotool key F1
wait_window "^Quick  Manual - " >/dev/null || fail "F1 left the manual minimised"

# Options: Shift+Tab from the timer box (first in the window) wraps round to "Close" (last,
# below the virtual microphone's boxes), and Enter clicks it.
xdotool windowactivate --sync "$win" || true
xdotool mousemove --window "$win" 60 8 click 1
wait_window "^Options - Tobermix v\.0\.3 beta$" >/dev/null || fail "no Options window"
xdotool key shift+Tab
xdotool key Return
wait_gone "^Options - Tobermix v\.0\.3 beta$" || fail "Enter on Close left Options open"

# Esc belongs to the Options window while it is up: pad 6's 3 s tone plays on to its end.
xdotool windowactivate --sync "$win" || true
wait_for "the main window to have the keyboard" has_focus "$win"
xdotool key 6
wait_for "pad 6 to sound a second time" python3 "$here/tone_pads.py" started "$out/keys.raw" 6 2
xdotool mousemove --window "$win" 60 8 click 1
options=$(wait_window "^Options - Tobermix v\.0\.3 beta$") || fail "no Options window"
wait_for "the Options window to have the keyboard" has_focus "$options"
xdotool key Escape
pad_ended 6 2
visible "^Options - Tobermix v\.0\.3 beta$" || fail "Esc closed the Options window"
# "Close" still has the focus from above.
xdotool key Return
wait_gone "^Options - Tobermix v\.0\.3 beta$" || fail "Enter on Close left Options open"
# In the main window Esc stops every playing pad: pads 6 and 2 go quiet at once.
xdotool windowactivate --sync "$win" || true
wait_for "the main window to have the keyboard" has_focus "$win"
xdotool key 6 2
# The press of Esc a tenth of a second after the pads' is what is tested, not a wait.
sleep 0.1
xdotool key Escape
pad_ended 6 3
pad_ended 2 2
mapfile -t six < <(python3 "$here/tone_pads.py" runs "$out/keys.raw" 6)
mapfile -t two < <(python3 "$here/tone_pads.py" runs "$out/keys.raw" 2)
echo "pad 6 sounded ${six[*]} s, pad 2 ${two[*]} s"
[ "${#six[@]}" -ge 3 ] || fail "pad 6 did not sound three times"
awk -v s="${six[-2]}" 'BEGIN { exit !(s >= 2.7) }' || fail "Esc in Options cut pad 6 (${six[-2]} s)"
awk -v s="${six[-1]}" 'BEGIN { exit !(s < 1.5) }' || fail "Esc left pad 6 playing (${six[-1]} s)"
awk -v s="${two[-1]}" 'BEGIN { exit !(s < 0.45) }' || fail "Esc left pad 2 playing (${two[-1]} s)"

# Nothing of the program's own on stderr. SDL's disk driver announces itself, and Qt's file
# dialog complains while another program is half-way through updating the system's MIME
# database; neither is the program's.
own=$(grep -v "SDL disk i/o audio driver\|Writing to file \[\|^No file found for \".*\.xml\"\|^Either it was just removed" \
    "$out/keys-program.log" || true)
[ -z "$own" ] || fail "the program wrote: $(echo "$own" | head -3)"
echo "1 passed, 0 failed"
