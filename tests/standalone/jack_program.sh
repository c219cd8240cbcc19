# Sourced by the standalone program's tests: a scratch folder as the per-user root, JACK's dummy
# backend under a server name of the case's own, the program started and ended by process id,
# and bounded waits. Every process it started is ended, by id, on exit.
# usage: source jack_program.sh CASE PROGRAM RENDER PROBE

case_name=$1 program=$2 render=$3 probe=$4
scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvix-standalone.XXXXXX")
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
# A fixed name per case: JACK keeps at most eight servers in its registry and reclaims the slot
# of one that died only for a server of the same name.
export JACK_DEFAULT_SERVER="torvix-standalone-$case_name" JACK_NO_AUDIO_RESERVATION=1
settings="$XDG_CONFIG_HOME/Vantle.AUDIO/torvix-overdrive.settings"
period=512
started_pids=()

# Ends every process the test started, by id, waits (bounded) until they are gone, so that the
# next run can start a server of the same name, then removes the scratch folder.
cleanup() {
    local pid
    for pid in "${started_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for _ in $(seq 50); do
        alive=0
        for pid in "${started_pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        [ $alive -eq 1 ] || break
        sleep 0.1
    done
    for pid in "${started_pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    for log in "$scratch"/*.log; do
        [ -f "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }
    done
    exit 1
}

# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; fails after SECONDS.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

# JACK's dummy backend at the demo phrase's rate; the server's id in jackd_pid. Synchronous
# mode: each period waits for every client (up to 10 s), so a loaded machine slows the test
# down instead of dropping periods, which would shift the recording against the phrase.
start_jack() {
    timeout 600 jackd --no-realtime -S -t 10000 -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 \
        -p $period >"$scratch/jackd.log" 2>&1 &
    started_pids+=($!)
    wait_for 15 jack_lsp >/dev/null 2>&1 || fail "JACK did not start"
    jackd_pid=$(pgrep -P "${started_pids[-1]}" -x jackd)
    started_pids+=("$jackd_pid")
}

ports_up() {
    jack_lsp 2>/dev/null | grep -qx 'torvix-overdrive:out_right'
}

# start_program ARGS...: the program with ARGS, its output in program.log; its id in program_pid.
# It leads a session of its own, so that whatever it leaves running is found by the session's
# id, which is its process id.
start_program() {
    setsid "$program" "$@" >"$scratch/program.log" 2>&1 &
    program_pid=$!
    started_pids+=("$program_pid")
    wait_for 15 ports_up || fail "the program's ports never appeared"
}

# session_empty SID: no process of the program's session is left running (one that has ended
# and waits for its parent, a zombie, is not running).
session_empty() {
    ! ps -s "$1" -o stat= 2>/dev/null | grep -qv '^Z'
}

# stop_program: SIGTERM, then its exit status in stopped_status (bounded).
stop_program() {
    kill -TERM "$program_pid"
    wait_for 10 bash -c "! kill -0 $program_pid 2>/dev/null" || fail "the program did not end"
    stopped_status=0
    wait "$program_pid" || stopped_status=$?
}

# The demo phrase (demo-dry.wav) and the render tool's output at the given settings.
render_expected() { # OUT.wav OPTIONS...
    local out=$1
    shift
    [ -f "$scratch/demo/demo-dry.wav" ] || "$render" --demo "$scratch/demo" >/dev/null ||
        fail "the render tool could not write the demo"
    "$render" "$@" "$scratch/demo/demo-dry.wav" "$out" >/dev/null || fail "the render failed"
}

# played_matches EXPECTED.wav: the phrase through the program comes back bit for bit as EXPECTED.
played_matches() {
    timeout 60 "$probe" "$scratch/demo/demo-dry.wav" torvix-overdrive:in \
        torvix-overdrive:out_left "$1"
}
