#!/usr/bin/env bash
# Starts, stops and steers the STARS simulator that tools/run.sh uses, from any terminal, to try
# Ostrelle's link by hand:
#
#   tools/sim.sh start [OPTIONS]  start it on port 6057 (STARSIM_PORT to change), keys from build/run/keys;
#                                 further simulator options, such as --stuck O2_8500 or
#                                 --controllers H2_b,NO_b,CO_b,C3H6_b,O2_b,He_b, are kept for restart;
#                                 STARSIM_NODES="RigA RigB" makes key files for these nodes (default Ostrelle)
#   tools/sim.sh stop             stop it (Ostrelle shows the lost link and keeps trying)
#   tools/sim.sh restart          stop, then start again
#   tools/sim.sh pause | resume   SIGSTOP / SIGCONT: a server that stops answering, then goes on
#   tools/sim.sh mute | unmute    the same inside the simulator: nothing read, accepted or sent
#   tools/sim.sh drop NODE        take a flow controller (e.g. H2_8500) or the breaker off the server ...
#   tools/sim.sh return NODE      ... and bring it back, switched off and on
#   tools/sim.sh cut NODE         end a logged-in client's connection (e.g. Ostrelle): a lost link
#   tools/sim.sh fault NODE KIND [ARG]  make a controller misbehave: query-error [TEXT], late MS,
#                                 refuse [TEXT], refuse-zero [TEXT], takes VALUE, clear (NODE: H2 or H2_8500)
#   tools/sim.sh status           whether it runs, and where its log is
#
# The simulator logs every line it receives and sends to build/run/starsim.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
run="$root/build/run"
keys="$run/keys"
pidfile="$run/starsim.pid"
argsfile="$run/starsim.args"
fifo="$run/starsim.commands"
log="$run/starsim.log"
port="${STARSIM_PORT:-6057}"
program="$root/build/tools/starsim/ostrelle-starsim"

running() {
    [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null
}

start() {
    if running; then
        echo "The simulator already runs (pid $(cat "$pidfile"))."
        return 0
    fi
    if [ ! -x "$program" ]; then
        echo "No simulator at $program: build it first (cmake --build build --target ostrelle-starsim)." >&2
        exit 1
    fi
    mkdir -p "$keys"
    chmod 700 "$run" "$keys"
    # One key file per Ostrelle node: STARSIM_NODES="RigA RigB" for two rigs on one server.
    local node
    for node in ${STARSIM_NODES:-Ostrelle}; do
        if [ ! -f "$keys/$node.key" ]; then
            "$program" --make-key-file "$keys/$node.key"
            cp "$keys/$node.key" "$run/$node.key"
            chmod 600 "$run/$node.key"
        fi
    done
    [ -p "$fifo" ] || { rm -f "$fifo"; mkfifo -m 600 "$fifo"; }
    # Options given to start are kept, so a restart brings back the same simulator.
    if [ $# -gt 0 ]; then printf '%s\n' "$@" >"$argsfile"; fi
    local extra=()
    if [ -f "$argsfile" ]; then mapfile -t extra <"$argsfile"; fi
    local from
    from=$(( $(stat -c %s "$log" 2>/dev/null || echo 0) + 1 ))
    # Read-write on the FIFO: the simulator always holds a writer, so its commands never see an end.
    "$program" --port "$port" --keys "$keys" --verbose --commands ${extra[@]+"${extra[@]}"} <>"$fifo" >>"$log" 2>&1 &
    echo $! >"$pidfile"
    for _ in $(seq 1 100); do
        if tail -c +"$from" "$log" | grep -q '^Listening on'; then
            echo "STARS simulator: $(tail -c +"$from" "$log" | grep '^Listening on') (pid $(cat "$pidfile"), log: $log)"
            return 0
        fi
        if ! running; then
            echo "The STARS simulator did not start:" >&2
            tail -c +"$from" "$log" >&2
            rm -f "$pidfile"
            exit 1
        fi
        sleep 0.1
    done
    echo "The STARS simulator did not report listening within 10 s; see $log" >&2
    exit 1
}

stop() {
    if ! running; then
        echo "The simulator does not run."
        rm -f "$pidfile"
        return 0
    fi
    local pid
    pid=$(cat "$pidfile")
    # A paused process cannot act on SIGTERM.
    kill -CONT "$pid" 2>/dev/null || true
    kill -TERM "$pid"
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$pidfile"
    echo "STARS simulator stopped."
}

send_command() {
    if ! running; then
        echo "The simulator does not run (tools/sim.sh start)." >&2
        exit 1
    fi
    local from
    from=$(( $(stat -c %s "$log") + 1 ))
    timeout 5 bash -c 'printf "%s\n" "$1" >"$2"' _ "$*" "$fifo"
    sleep 0.3
    # The simulator's answer; its own log lines begin with "starsim:".
    tail -c +"$from" "$log" | grep -v '^starsim: ' || true
}

case "${1:-}" in
    start) shift; start "$@" ;;
    stop) stop ;;
    restart) stop; start ;;
    pause) running && kill -STOP "$(cat "$pidfile")" && echo "Paused: the simulator answers nothing." ;;
    resume) running && kill -CONT "$(cat "$pidfile")" && echo "Resumed." ;;
    mute | unmute) send_command "$1" ;;
    drop | return)
        [ $# -eq 2 ] || { echo "usage: tools/sim.sh $1 NODE (H2_8500, NO_8500, CO_8500, C3H6_8500, O2_8500, He_8500, breaker)" >&2; exit 2; }
        send_command "$1" "$2" ;;
    cut)
        [ $# -eq 2 ] || { echo "usage: tools/sim.sh cut NODE (a logged-in client, e.g. Ostrelle)" >&2; exit 2; }
        send_command "$1" "$2" ;;
    fault)
        [ $# -ge 3 ] || { echo "usage: tools/sim.sh fault NODE KIND [ARGUMENT] (KIND: query-error, late, refuse, refuse-zero, takes, clear)" >&2; exit 2; }
        send_command "$@" ;;
    status)
        if running; then echo "Runs (pid $(cat "$pidfile")); log: $log"; else echo "Does not run."; fi ;;
    *)
        sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'
        exit 2 ;;
esac
