# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the end-to-end scripts: a private X display with a window manager, and waiting for
# windows on it. A script sources this, sets `failure_shot` (where a failing run leaves its
# screenshot) and calls in_xvfb first; the program it starts goes in `app`.

# Runs the calling script again under an Xvfb of its own, SIZE like 1600x1000.
in_xvfb() {
    local size=$1
    shift
    if [ -z "${TOBERMIX_E2E_INNER:-}" ]; then
        export TOBERMIX_E2E_INNER=1
        exec xvfb-run -a -s "-screen 0 ${size}x24 -nolisten tcp" "$0" "$@"
    fi
}

# Starts openbox and waits until it manages windows: under load it takes a while, and it
# announces itself on the root window once it does. Now and then it does not come up at all on
# a busy machine (seen in CI): then it is started again. Its output goes beside the screenshot.
start_window_manager() {
    export XDG_RUNTIME_DIR=$(mktemp -d)
    # No session bus unless a script starts its own: a start would otherwise be handed to a
    # Tobermix the desktop runs, and the program under test would never open its window.
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/no-bus-here
    local attempt
    for attempt in 1 2 3; do
        openbox >>"${failure_shot%.png}-openbox.log" 2>&1 &
        wm=$!
        for _ in $(seq 100); do
            kill -0 "$wm" 2>/dev/null || break
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
            sleep 0.1
        done
        kill "$wm" 2>/dev/null || true
        wait "$wm" 2>/dev/null || true
    done
    fail "openbox did not start"
}

cleanup() { kill ${app:-} ${wm:-} 2>/dev/null || true; }
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    import -window root "$failure_shot" 2>/dev/null || true
    exit 1
}

# How long a wait for something that must happen gives up: generous, for a busy machine. It
# bounds a hang; what the scripts check never depends on it.
wait_limit=${TOBERMIX_E2E_WAIT_SECONDS:-20}

# Runs COMMAND... until it succeeds; fails the run, saying what it waited for, when it still
# does not after wait_limit seconds. A command may leave what it saw last in `last_seen`.
wait_for() {
    local what=$1
    shift
    local deadline=$((SECONDS + wait_limit))
    last_seen=""
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] ||
            fail "timed out after $wait_limit s waiting for $what${last_seen:+ (last seen: $last_seen)}"
        sleep 0.05
    done
}

# Waits for a visible window whose title matches; prints its id, or fails after wait_limit.
wait_window() {
    local id="" deadline=$((SECONDS + wait_limit))
    while [ "$SECONDS" -lt "$deadline" ]; do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

# Waits until no visible window's title matches.
wait_gone() {
    local deadline=$((SECONDS + wait_limit))
    while [ "$SECONDS" -lt "$deadline" ]; do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

# The window manager has made ID the active window.
has_focus() { [ "$(xdotool getactivewindow 2>/dev/null || true)" = "$1" ]; }
# The window ID has the title TITLE.
titled() {
    last_seen="title '$(xdotool getwindowname "$1" 2>/dev/null || true)'"
    [ "$(xdotool getwindowname "$1" 2>/dev/null || true)" = "$2" ]
}

# Frames SDL's disk driver has written to CAPTURE (32-bit float stereo, eight bytes a frame).
captured_frames() { echo $(($(stat -c %s "$1" 2>/dev/null || echo 0) / 8)); }
# Waits until CAPTURE holds MILLISECONDS more sound than now: the capture's own clock, which is
# what the sound checks measure, whatever the machine's load does to the wall clock.
wait_captured() {
    local capture=$1 ms=$2
    local target=$(($(captured_frames "$capture") + ms * 48))
    wait_for "$ms ms more of captured sound in $capture" at_least_captured "$capture" "$target"
}
at_least_captured() { [ "$(captured_frames "$1")" -ge "$2" ]; }
