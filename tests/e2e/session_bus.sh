#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One running program on a private session bus, driven from outside while another window has
# the keyboard: the command line's --press, --stop and --stop-all, gdbus and gapplication
# calling org.freedesktop.Application, a list handed to the running program (with Open's
# question once the board holds a list), a second plain start that makes no second window, and
# "Tobermix is not running" before and after. Each pad sounds its own tone (tone_pads.py), so
# the captured sound tells which pads started and how often.
# Usage: session_bus.sh PROGRAM OUTPUT_DIR
set -euo pipefail
program=$1
out=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
rm -f "$out/bus.raw" "$out/bus-failure.png"

failure_shot=$out/bus-failure.png
. "$here/x_session.sh"
in_xvfb 1600x1000 "$@"

python3 "$here/tone_pads.py" make "$(dirname "$program")/Tobermix 0308 beta Demo List.tbmx" "$out"
start_window_manager

rm -f "$out/bus-address"
dbus-daemon --session --nofork --print-address=3 3>"$out/bus-address" 2>"$out/bus-daemon.log" &
bus=$!
cleanup() { kill ${app:-} ${other:-} ${wm:-} ${bus:-} 2>/dev/null || true; }
address_written() { grep -q "^unix:.*guid=" "$out/bus-address"; }
wait_for "the private session bus" address_written
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$out/bus-address")
export XDG_CONFIG_HOME=$out/bus-config

id=io.github.tobermix.tobermix
call() {
    gdbus call --session --dest $id --object-path /io/github/tobermix/tobermix \
        --method "org.freedesktop.Application.$1" "${@:2}"
}
# Runs the command line, which must end with STATUS and print exactly STDERR on stderr.
expect_run() {
    local status=$1 err=$2
    shift 2
    local got=0
    "$program" "$@" >"$out/bus-cmd.out" 2>"$out/bus-cmd.err" || got=$?
    [ "$got" = "$status" ] || fail "tobermix $* ended with $got, not $status: $(cat "$out/bus-cmd.err")"
    [ "$(cat "$out/bus-cmd.err")" = "$err" ] ||
        fail "tobermix $* said '$(cat "$out/bus-cmd.err")', not '$err'"
}

expect_run 1 "Tobermix is not running" --press 3

TOBERMIX_AUDIO=sdl SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out/bus.raw" "$program" \
    >"$out/bus-program.log" 2>&1 &
app=$!
win=$(wait_window "^Tobermix v\. 0\.3 beta - ") || fail "the main window did not appear"
on_bus() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner $id | grep -q true; }
wait_for "the program to own $id" on_bus


# A list handed over: the running program opens it, as Open does, with no question while the
# board is empty.
expect_run 0 "" "$out/tones.tbmx"
wait_for "the window title 'tones.tbmx - Tobermix v. 0.3 beta'" \
    titled "$win" "tones.tbmx - Tobermix v. 0.3 beta"

# Another program has the keyboard from here on: remote commands must not take it away.
xmessage -name other -title "Another program" "another program" &
other=$!
focus=$(wait_window "^Another program$") || fail "the other window did not appear"
xdotool windowactivate --sync "$focus" || true
wait_for "the other window to have the keyboard" has_focus "$focus"

pad_ended() {
    wait_for "pad $1 to have sounded $2 time(s) and gone quiet" \
        python3 "$here/tone_pads.py" ended "$out/bus.raw" "$1" "$2"
}
pad_started() {
    wait_for "pad $1 to have begun $2 time(s)" \
        python3 "$here/tone_pads.py" started "$out/bus.raw" "$1" "$2"
}

expect_run 0 "" --press 3
pad_ended 3 1
call ActivateAction press-pad "[<4>]" "{}" >/dev/null || fail "gdbus press-pad 4"
pad_ended 4 1
gapplication action $id press-pad 5 || fail "gapplication action press-pad 5"
pad_ended 5 1
# Pad 6 plays 3 s unless stopped: by --stop, by stop-pad, by --stop-all.
expect_run 0 "" --press 6
pad_started 6 1
expect_run 0 "" --stop 6
pad_ended 6 1
call ActivateAction press-pad "[<6>]" "{}" >/dev/null || fail "gdbus press-pad 6"
pad_started 6 2
call ActivateAction stop-pad "[<6>]" "{}" >/dev/null || fail "gdbus stop-pad 6"
pad_ended 6 2
expect_run 0 "" --press 6
pad_started 6 3
expect_run 0 "" --stop-all
pad_ended 6 3
# Stopping a pad that is not playing does nothing, and starts nothing.
expect_run 0 "" --stop 7
longest=$(python3 "$here/tone_pads.py" runs "$out/bus.raw" 6 | tr ' ' '\n' | sort -n | tail -1)
echo "pad 6 sounded for $longest s at the longest"
python3 -c "import sys; sys.exit(0 if float('$longest') < 2.9 else 1)" ||
    fail "pad 6 played on for $longest s after it was stopped"
has_focus "$focus" || fail "a remote command took the keyboard from the other program"

# What the program refuses is said, with a failing status.
call ActivateAction press-pad "[<11>]" "{}" 2>"$out/bus-cmd.err" && fail "press-pad 11 was taken"
grep -q "press-pad takes a pad number from 1 to 10" "$out/bus-cmd.err" || fail "press-pad 11: $(cat "$out/bus-cmd.err")"
call ActivateAction fire "[]" "{}" 2>/dev/null && fail "an unknown action was taken"

# A second plain start brings the first forward and ends: still one main window.
expect_run 0 ""
main_windows() { xdotool search --onlyvisible --name "^tones\.tbmx - Tobermix v\. 0\.3 beta$" | wc -l; }
[ "$(main_windows)" = 1 ] || fail "$(main_windows) main windows after a second start"
kill -0 "$app" || fail "the first program ended"

# A list handed over once the board holds one: Open's question comes first. No keeps the list.
expect_run 0 "" "$out/tones.tbmx"
question=$(wait_window "^Confirm$") || fail "no question before the list replaced the pads"
# While the question waits, a press is refused rather than stacked on it; stopping is not.
expect_run 1 "tobermix: Tobermix waits for an answer in one of its windows" --press 1
expect_run 0 "" --stop-all
xdotool windowactivate --sync "$question" || true
xdotool key Escape
wait_gone "^Confirm$" || fail "the question stayed"
titled "$win" "tones.tbmx - Tobermix v. 0.3 beta" || fail "the title changed: $last_seen"

python3 "$here/tone_pads.py" check "$out/bus.raw" "3=1,4=1,5=1,6=3" || fail "the captured sound"

kill "$app"
wait "$app" || true
app=
wait_for "the program to leave the bus" sh -c "! gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner $id | grep -q true"
expect_run 1 "Tobermix is not running" --stop-all
echo "PASS"
