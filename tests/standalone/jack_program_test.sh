#!/usr/bin/env bash
# The Linux program torvix-overdrive under JACK's dummy backend, one case per run:
#   sound            the demo phrase played into "in" comes back from "out_left" bit for bit as
#                    the render tool's output at the same settings, given on the command line;
#                    after a restart without them, the settings file gives the same sound
#   connect          without --no-connect the system's first capture port feeds "in" and both
#                    outputs feed the system's playback ports, and the two outputs are one sound
#   no_server        no server: one sentence on stderr, status 2, no process and no file left
#   server_killed    the server dies under the running program: said, status 3, nothing left
#   broken_settings  a damaged settings file: one line saying so, then the defaults' sound
#   no_display       a window asked for where there is no display: said, status 1, the client
#                    gone from the server and no helper left
# usage: jack_program_test.sh CASE PROGRAM RENDER PROBE
set -euo pipefail
source "$(dirname "$0")/jack_program.sh"

case_sound() {
    start_jack
    local settings_args=(--drive 80 --tone 30 --heat 65 --mix 90 --volume 120)
    render_expected "$scratch/expected.wav" "${settings_args[@]}"
    start_program --no-gui --no-connect "${settings_args[@]}"
    played_matches "$scratch/expected.wav" || fail "the program's sound is not the render's"
    stop_program
    [ "$stopped_status" -eq 0 ] || fail "the program ended with status $stopped_status"
    [ -s "$settings" ] || fail "no settings file was written"
    start_program --no-gui --no-connect
    played_matches "$scratch/expected.wav" || fail "the sound did not survive a restart"
    stop_program
    echo "the render's sound, bit for bit, before and after a restart"
}

case_connect() {
    start_jack
    start_program --no-gui
    local links
    links=$(jack_lsp -c)
    grep -A1 -x 'system:capture_1' <<<"$links" | grep -qx '   torvix-overdrive:in' ||
        fail "system:capture_1 does not feed the program: $links"
    grep -A1 -x 'torvix-overdrive:out_left' <<<"$links" | grep -qx '   system:playback_1' ||
        fail "out_left does not feed system:playback_1: $links"
    grep -A1 -x 'torvix-overdrive:out_right' <<<"$links" | grep -qx '   system:playback_2' ||
        fail "out_right does not feed system:playback_2: $links"
    # Both outputs carry the one mono sound.
    render_expected "$scratch/expected.wav"
    stop_program
    start_program --no-gui --no-connect
    timeout 60 "$probe" "$scratch/demo/demo-dry.wav" torvix-overdrive:in \
        torvix-overdrive:out_right "$scratch/expected.wav" || fail "out_right is not the sound"
    stop_program
    echo "connected to the system's ports; out_right carries the sound too"
}

case_no_server() {
    # With its window asked for, as a user starts it: no helper may be left either.
    local status=0
    setsid "$program" >"$scratch/stdout.log" 2>"$scratch/stderr.log" &
    local sid=$!
    wait_for 20 bash -c "! kill -0 $sid 2>/dev/null" || fail "the program did not end"
    wait "$sid" || status=$?
    [ "$status" -eq 2 ] || fail "status $status without a server, not 2"
    [ "$(wc -l <"$scratch/stderr.log")" -eq 1 ] || fail "not one line: $(cat "$scratch/stderr.log")"
    grep -q 'no JACK server is running' "$scratch/stderr.log" || fail "no clear sentence"
    [ ! -s "$scratch/stdout.log" ] || fail "it printed on stdout: $(cat "$scratch/stdout.log")"
    [ -z "$(find "$XDG_CONFIG_HOME" "$HOME" -mindepth 1 -print -quit)" ] ||
        fail "it left files: $(find "$XDG_CONFIG_HOME" "$HOME" -mindepth 1)"
    session_empty "$sid" || fail "a process was left running: $(pgrep -a -s "$sid")"
    ! ls /dev/shm 2>/dev/null | grep -F "$JACK_DEFAULT_SERVER" || fail "JACK files were left"
    echo "said: $(cat "$scratch/stderr.log")"
}

case_server_killed() {
    start_jack
    start_program --no-gui --no-connect
    kill -KILL "$jackd_pid"
    wait_for 20 bash -c "! kill -0 $program_pid 2>/dev/null" || fail "the program outlived its server"
    local status=0
    wait "$program_pid" || status=$?
    [ "$status" -eq 3 ] || fail "status $status after the server went, not 3"
    grep -q 'the JACK server has gone away' "$scratch/program.log" || fail "not said"
    session_empty "$program_pid" || fail "a process was left running: $(pgrep -a -s "$program_pid")"
    echo "said: $(grep 'gone away' "$scratch/program.log")"
}

case_broken_settings() {
    start_jack
    mkdir -p "$(dirname "$settings")"
    render_expected "$scratch/defaults.wav"
    # A valid file cut short, then one with its state blob's bytes changed: both read as damaged.
    start_program --no-gui --no-connect --drive 90
    stop_program
    local whole
    whole=$(stat -c %s "$settings")
    head -c $((whole - 7)) "$settings" >"$scratch/cut"
    for broken in "$scratch/cut" <(printf 'torvix-overdrive settings 1\nwindow 800 400\nstate 4\njunk'); do
        cat "$broken" >"$settings"
        start_program --no-gui --no-connect
        played_matches "$scratch/defaults.wav" || fail "a damaged file did not give the defaults"
        stop_program
        [ "$(grep -c 'damaged' "$scratch/program.log")" -eq 1 ] ||
            fail "not one line about the file: $(cat "$scratch/program.log")"
        grep -q "the settings in $settings are damaged; starting from the defaults" \
            "$scratch/program.log" || fail "the line does not say which file and what follows"
    done
    echo "damaged files gave the defaults, said in one line"
}

case_no_display() {
    start_jack
    local status=0
    DISPLAY='' WAYLAND_DISPLAY='' setsid "$program" --no-connect >"$scratch/program.log" 2>&1 &
    local sid=$!
    wait_for 20 bash -c "! kill -0 $sid 2>/dev/null" || fail "the program did not end"
    wait "$sid" || status=$?
    [ "$status" -eq 1 ] || fail "status $status without a display, not 1"
    grep -q 'cannot show the window (--no-gui plays without one)' "$scratch/program.log" ||
        fail "not said"
    session_empty "$sid" || fail "a process was left running: $(pgrep -a -s "$sid")"
    ! jack_lsp | grep -q '^torvix-overdrive:' || fail "the client stayed on the server"
    echo "said: $(grep 'cannot show' "$scratch/program.log")"
}

"case_$case_name"
