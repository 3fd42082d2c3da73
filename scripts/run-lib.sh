# Shared by the scripts: the whole output of a run goes to one log file
# (QVC_LOG, in the build folder), and the terminal shows each stage's name and
# time, a progress line at least every few seconds, and what failed.
#   qvc_log_start FILE      keep the log there (unless a calling script keeps one)
#   qvc_say TEXT...         a line on the terminal and in the log
#   qvc_stage NAME CMD...   CMD as a named, timed stage
#   qvc_quietly LABEL CMD...  CMD's output to the log only; meanwhile a line
#                           every QVC_BEAT seconds (10) with its last line
#                           (or the last matching QVC_BEAT_MATCH); on failure
#                           the end of its output
#   qvc_apt ARGS...         apt-get as root (sudo unless root, which asks
#                           first), its progress shown
#   qvc_apt_progress_of apt-get ARGS...  apt-get as it is, its progress shown
#   qvc_apt_install [OPTION...] FILE.deb...  installs local package files
#   qvc_unpack DIR PACKAGE...  downloads packages and unpacks them into DIR,
#                           installing nothing
#   qvc_top NAME            a setting of the top CMakeLists.txt (the program's names)
#   qvc_deps KIND           the metapackage of what KIND (build, test) needs

qvc_top() { # NAME
    sed -n "s/^set($1 \"\{0,1\}\([^\"]*\)\"\{0,1\})\$/\1/p" CMakeLists.txt
}

qvc_deps() { # KIND
    echo "$(qvc_top QVC_EXECUTABLE)-$1-deps"
}

qvc_log_start() { # FILE
    [ -n "${QVC_LOG:-}" ] && [ -f "$QVC_LOG" ] && return 0
    mkdir -p "$(dirname "$1")"
    : >"$1"
    QVC_LOG=$(realpath "$1")
    export QVC_LOG
    echo "(the whole output goes to $QVC_LOG)"
}

qvc_say() {
    echo "$*" | tee -a "$QVC_LOG"
}

qvc_duration() { # SECONDS
    if [ "$1" -ge 60 ]; then echo "$(($1 / 60)) min $(($1 % 60)) s"; else echo "$1 s"; fi
}

# Commands run as a background job and are waited for: in an `||` list bash
# would switch set -e off inside them.
qvc_stage() { # NAME CMD...
    local name=$1 start status=0
    shift
    start=$(date +%s)
    qvc_say "== $name"
    "$@" &
    wait $! || status=$?
    local took
    took=$(qvc_duration $(($(date +%s) - start)))
    if [ "$status" -eq 0 ]; then
        qvc_say "   $name: done in $took"
    else
        qvc_say "   $name: FAILED after $took (status $status); the whole output is in $QVC_LOG"
    fi
    return "$status"
}

# The log's last line that matches, shortened; looked for in its last 200 kB,
# as libFuzzer writes many lines between two of its status lines.
qvc_last_line() { # REGEX
    tail -c 200000 "$QVC_LOG" | tr '\r\t' '\n ' | grep -E -- "$1" | tail -n 1 | cut -c 1-110
}

qvc_quietly() { # LABEL CMD...
    local label=$1 start status=0 mark
    shift
    start=$(date +%s)
    mark=$(($(stat -c %s "$QVC_LOG") + 1))
    "$@" >>"$QVC_LOG" 2>&1 </dev/null &
    local pid=$!
    (
        local last
        while sleep "${QVC_BEAT:-10}"; do
            last=$(qvc_last_line "${QVC_BEAT_MATCH:-.}")
            [ -n "$last" ] || last=$(qvc_last_line .)
            echo "   ... $label, $(($(date +%s) - start)) s: $last"
        done
    ) &
    local beat=$!
    wait "$pid" || status=$?
    kill "$beat" 2>/dev/null || true
    wait "$beat" 2>/dev/null || true
    if [ "$status" -ne 0 ]; then
        echo "   $label failed (status $status); its last lines:"
        tail -c +"$mark" "$QVC_LOG" | tail -n 40 | sed 's/^/   | /'
    fi
    return "$status"
}

# apt-get's status lines (APT::Status-Fd) come on its stderr with its other
# output: they become one progress line per tenth (or every QVC_APT_BEAT
# seconds, 5 by default), its errors, warnings and the download size show,
# and everything goes to the log.
qvc_apt_progress() {
    local line part="" status kind pct message shown="" last=0 now
    while true; do
        status=0
        IFS= read -r -t "${QVC_APT_BEAT:-5}" line || status=$?
        if [ "$status" -gt 128 ]; then
            # A timeout: a quiet moment (a part of a line read is kept).
            part+=$line
            echo "   ... apt-get is working"
            continue
        fi
        [ "$status" -eq 0 ] || [ -n "$line" ] || break
        line=$part$line part=""
        case $line in
            dlstatus:* | pmstatus:*)
                kind=${line%%:*} line=${line#*:} line=${line#*:}
                pct=${line%%:*} message=${line#*:}
                pct=${pct%%.*}
                now=$(date +%s)
                if [ "$kind/$((pct / 10))" != "$shown" ] || [ $((now - last)) -ge 5 ]; then
                    shown="$kind/$((pct / 10))" last=$now
                    if [ "$kind" = dlstatus ]; then kind=download; else kind=dpkg; fi
                    printf '   %s %3d%%  %s\n' "$kind" "$pct" "$message"
                fi
                ;;
            *)
                echo "$line" >>"$QVC_LOG"
                case $line in
                    E:* | W:* | Need\ to\ get* | After\ this\ operation* | *newly\ installed*) echo "   $line" ;;
                esac
                ;;
        esac
    done
}

qvc_apt_progress_of() { # apt-get ARGS...
    "$@" -o APT::Status-Fd=2 2>&1 | qvc_apt_progress
    return "${PIPESTATUS[0]}"
}

# sudo asks for the password before any progress line is shown, so that its
# prompt stays the terminal's last line until it is answered (the progress
# would write over it and scroll it away): before each apt-get, as a long run
# may outlast sudo's grace time.
qvc_sudo_first() {
    [ "$(id -u)" -ne 0 ] || return 0
    sudo -n true 2>/dev/null && return 0
    echo "   apt-get needs root: sudo asks for your password"
    sudo -v
}

qvc_apt() { # ARGS...
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    qvc_sudo_first || return 1
    # env carries the setting through sudo, which would drop it; a run beside
    # another that installs waits for apt's lock.
    qvc_apt_progress_of "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# apt-get reads a local package as the user _apt, which cannot enter a home
# folder of mode 0700 ("Download is performed unsandboxed as root"): the
# files are copied into a folder of their own in /tmp that it can read.
qvc_apt_install() { # [APT-GET-OPTION...] FILE.deb...
    local readable arg args=() status=0
    readable=$(mktemp -d)
    chmod 755 "$readable"
    for arg in "$@"; do
        if [[ $arg == *.deb ]]; then
            install -m 644 "$arg" "$readable/"
            arg=$readable/$(basename "$arg")
        fi
        args+=("$arg")
    done
    qvc_apt install -y --no-install-recommends "${args[@]}" || status=$?
    rm -rf "$readable"
    return "$status"
}

# The packages' files for the tests alone: nothing is installed, so nothing
# of the system's (its fonts, its alternatives) changes. apt-get downloads as
# the user _apt when run as root: into a folder of its own.
qvc_unpack() { # DIR PACKAGE...
    local dir=$1 download deb status=0
    shift
    [ "$(cat "$dir/packages" 2>/dev/null)" = "$*" ] && return 0
    rm -rf "$dir"
    mkdir -p "$dir"
    download=$(mktemp -d)
    [ "$(id -u)" -ne 0 ] || chown _apt "$download"
    qvc_say "   downloading $* (unpacked into $dir, not installed)"
    (cd "$download" && qvc_apt_progress_of apt-get download "$@") || status=$?
    if [ "$status" -eq 0 ]; then
        for deb in "$download"/*.deb; do dpkg-deb -x "$deb" "$dir" || status=$?; done
    fi
    rm -rf "$download"
    [ "$status" -eq 0 ] && echo "$*" >"$dir/packages"
    return "$status"
}
