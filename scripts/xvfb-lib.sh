# Shared by the scripts that need a virtual display: start_xvfb starts Xvfb
# on a free display, exports DISPLAY and remembers its pid in XVFB_PID;
# wait_for_window NAME prints the id of the window with that title.

# Xvfb picks the display itself (-displayfd) and names it once it accepts
# clients, so two runs started together never share one.
start_xvfb() {
    local named number=""
    named=$(mktemp)
    # Clients reach it by its abstract socket alone: no /tmp/.X11-unix is
    # made and left behind.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -nolisten unix 3>"$named" >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
        number=$(grep -x '[0-9][0-9]*' "$named" || true)
        [ -n "$number" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$named"
    if [ -z "$number" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        echo "Could not start Xvfb." >&2
        return 1
    fi
    export DISPLAY=":$number"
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
