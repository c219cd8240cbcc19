# Sourced by the tests that drive a real GUI host under a virtual display (xvfb-run -a): a
# private home, JACK's dummy backend under a server name of the test's own, bounded waits, the
# pedal's colour in a screenshot, and the end of every process the test started.
# usage: source gui_host.sh   (after lv2_path.sh, which made $scratch)

export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# A fixed name per test: JACK keeps at most eight servers in its registry and reclaims the slot
# of one that died only for a server of the same name.
export JACK_DEFAULT_SERVER="torvix-$(basename "$0" .sh)" JACK_NO_AUDIO_RESERVATION=1

started_pids=()

# Ends every process the test started (and the helpers it saw), by id, then removes the scratch
# folder.
gui_cleanup() {
    local pid
    for pid in "${started_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    sleep 0.5
    for pid in "${started_pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap gui_cleanup EXIT

# wait_for SECONDS COMMAND...: runs COMMAND every 0.2 s until it succeeds; fails after SECONDS.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

# Starts JACK with its dummy backend and waits until clients can reach it.
start_jack() {
    timeout 600 jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 \
        >"$scratch/jackd.log" 2>&1 &
    started_pids+=($!)
    wait_for 15 jack_lsp >/dev/null 2>&1 || { echo "JACK did not start"; cat "$scratch/jackd.log"; return 1; }
}

# start_jalv ARGS...: jalv.gtk3 with ARGS, its log in $scratch/jalv.log; leaves its id in jalv.
start_jalv() {
    timeout 120 jalv.gtk3 "$@" >"$scratch/jalv.log" 2>&1 &
    started_pids+=($!)
    wait_for 15 pgrep -P "${started_pids[-1]}" -x jalv.gtk3 >/dev/null
    jalv=$(pgrep -P "${started_pids[-1]}" -x jalv.gtk3)
    started_pids+=("$jalv")
}

# child_of PARENT NAME: the id of PARENT's child process named NAME, if any.
child_of() {
    pgrep -P "$1" -x "$2" | head -n 1
}

# The screen position "X Y" of the helper's window (named after the helper) once it is shown
# embedded in a host's window; fails while there is none.
editor_origin() {
    local id info
    for id in $(xdotool search --name '^torvix-editor$' 2>/dev/null); do
        info=$(xwininfo -id "$id" 2>/dev/null) || continue
        grep -q 'Map State: IsViewable' <<<"$info" || continue
        awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2}
             END {if (w >= 100) print x, y; else exit 1}' <<<"$info" && return 0
    done
    return 1
}

# pedal_shows X Y: true when the page's plain ember paint fills the area right of the title at
# page point (400, 50), below the preset bar, of an editor whose top-left corner is at X Y on
# the screen.
pedal_shows() {
    local shot="$scratch/probe.png"
    import -window root "$shot" 2>/dev/null || return 1
    local rgb
    rgb=$(convert "$shot" -crop "160x40+$(($1 + 400))+$(($2 + 50))" +repage \
        -format '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]' info:) || return 1
    awk -v rgb="$rgb" 'BEGIN { split(rgb, c, " "); exit !(c[1] > 0.3 && c[1] > c[2] + 0.12 && c[1] > c[3] + 0.15) }'
}

# True once the helper's window is shown embedded and the pedal is painted in it; leaves the
# window's screen position in x and y. The window is looked up each time, since a host may
# replace it while it embeds it.
pedal_painted() {
    local origin
    origin=$(editor_origin) || return 1
    read -r x y <<<"$origin"
    pedal_shows "$x" "$y"
}

# drag_up X Y PIXELS: a real pointer drag, pressed at X Y and moved up by PIXELS in steps.
drag_up() {
    local step
    xdotool mousemove "$1" "$2" mousedown 1
    for step in 1 2 3 4 5 6 7 8; do
        xdotool mousemove "$1" $(($2 - $3 * step / 8))
        sleep 0.05
    done
    xdotool mouseup 1
}
