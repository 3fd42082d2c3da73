# Shared by the scripts that need a virtual display: start_xvfb starts Xvfb
# on a free display, exports DISPLAY and remembers its pid in XVFB_PID;
# wait_for_window NAME prints the id of the window with that title.

start_xvfb() {
    local display
    for display in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
        Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        XVFB_PID=$!
        export DISPLAY=":$display"
        for _ in $(seq 50); do
            xwininfo -root >/dev/null 2>&1 && return 0
            sleep 0.1
        done
        kill "$XVFB_PID" 2>/dev/null || true
    done
    echo "Could not start Xvfb." >&2
    return 1
}

wait_for_window() {
    local id=""
    for _ in $(seq 100); do
        id=$(xwininfo -root -tree 2>/dev/null | awk -v name="\"$1\"" 'index($0, name) {print $1; exit}')
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
