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

# Waits for a visible window whose title matches; prints its id.
wait_window() {
    local id=""
    for _ in $(seq 40); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
