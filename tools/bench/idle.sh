#!/usr/bin/env bash
# Start-up time, idle CPU and resident memory of the real ostrelle program against the real simulator.
#
#   tools/bench/idle.sh [BUILD_DIR]        (default: build; both programs must be built there)
#
# Start-up: from just before the program is started to the moment the simulator logs the first line of a
# panel, "System flgon H2_8500.1", repeated STARTUP_RUNS times (default 5). Idle: once the program has sent
# its 24 start-up lines and SETTLE_SECONDS (default 2) have passed, the CPU time it uses over IDLE_SECONDS
# (default 10), from /proc/PID/stat (utime + stime, in clock ticks) and, finer, from the scheduler's
# per-thread run time and context switches; and its VmRSS.
#
# The program always connects to localhost:6057, so the simulator listens there: the port must be free.
# Nothing is sent anywhere but loopback. Without a display the program runs offscreen.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
sim=$build/tools/starsim/ostrelle-starsim
app=$build/app/ostrelle
runs=${STARTUP_RUNS:-5}
settle=${SETTLE_SECONDS:-2}
idle=${IDLE_SECONDS:-10}
for program in "$sim" "$app"; do
    if [ ! -x "$program" ]; then
        echo "$program is missing: build it first (cmake --build $build --target ostrelle ostrelle-starsim)" >&2
        exit 1
    fi
done
sim=$(realpath "$sim")
app=$(realpath "$app")
if ss -ltn 2>/dev/null | grep -q '[:.]6057 '; then
    echo "Port 6057 is in use; the program connects to nothing else. Stop what listens there first." >&2
    exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi

work=$(mktemp -d)
simpid=
apppid=
cleanup() {
    [ -n "$apppid" ] && kill "$apppid" 2>/dev/null || true
    [ -n "$simpid" ] && kill "$simpid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 700 "$work/keys"
"$sim" --make-key-file "$work/keys/Ostrelle.key"
cp "$work/keys/Ostrelle.key" "$work/Ostrelle.key"

# The simulator's log comes through a pipe, so each line is seen, and timed, the moment it is written.
# A long update period: the simulated controllers hold their values, so nothing is sent while idle.
mkfifo "$work/simlog"
"$sim" --port 6057 --keys "$work/keys" --verbose --period 100000 >"$work/sim.out" 2>"$work/simlog" &
simpid=$!
exec 3<"$work/simlog"

# Reads the simulator's log until a line contains the text; fails if the simulator goes quiet for 30 s.
await() {
    local line
    while IFS= read -r -t 30 -u 3 line; do
        if [[ $line == *"$1"* ]]; then
            return 0
        fi
    done
    echo "The simulator never logged \"$1\". The program's output:" >&2
    tail -n 20 "$work/app.log" >&2 || true
    exit 1
}

# Reads on until all 24 start-up lines of the program have been logged; the first is already read.
await_startup_lines() {
    local line count=1
    while [ "$count" -lt 24 ] && IFS= read -r -t 30 -u 3 line; do
        if [[ $line == "starsim: Ostrelle sent: "* ]]; then
            count=$((count + 1))
        fi
    done
    if [ "$count" -lt 24 ]; then
        echo "Only $count of the 24 start-up lines arrived" >&2
        exit 1
    fi
}

await "keys for Ostrelle"

start_app() {
    (cd "$work" && exec "$app") >"$work/app.out" 2>"$work/app.log" &
    apppid=$!
}

# One line per thread: id, run time in ns, context switches.
threads() {
    local t
    for t in /proc/"$1"/task/*; do
        echo "${t##*/} $(cut -d' ' -f1 "$t/schedstat") $(awk '/ctxt_switches/ {n += $2} END {print n}' "$t/status")"
    done
}
ticks() {
    # Fields after the command name: state is the 1st, utime the 12th, stime the 13th.
    sed 's/^.*) //' /proc/"$1"/stat | awk '{print $12 + $13}'
}

echo "start-up, from start to \"System flgon H2_8500.1\" at the simulator:"
times=()
for ((i = 1; i <= runs; i++)); do
    t0=$EPOCHREALTIME
    start_app
    await "Ostrelle sent: System flgon H2_8500.1"
    t1=$EPOCHREALTIME
    ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.1f", (b - a) * 1000}')
    times+=("$ms")
    echo "  run $i: $ms ms"
    await_startup_lines
    if [ "$i" -lt "$runs" ]; then
        kill "$apppid"
        wait "$apppid" 2>/dev/null || true
        apppid=
        # The next login must not find the old one still on the books.
        await "disconnect Ostrelle"
    fi
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
echo "  median: $median ms"

sleep "$settle"
rss=$(awk '/^VmRSS/ {print $2, $3}' /proc/"$apppid"/status)
hz=$(getconf CLK_TCK)
ticks0=$(ticks "$apppid"); threads "$apppid" >"$work/threads0"; w0=$EPOCHREALTIME
sleep "$idle"
ticks1=$(ticks "$apppid"); threads "$apppid" >"$work/threads1"; w1=$EPOCHREALTIME
# The scheduler's figures live with each thread and go when it ends; utime + stime keep the time of ended
# threads too. Qt's pooled threads (name lookup at connection) end about 30 s after their last use.
awk -v t="$((ticks1 - ticks0))" -v hz="$hz" -v a="$w0" -v b="$w1" '
    FNR == NR { ns[$1] = $2; sw[$1] = $3; next }
    { seen[$1] = 1; if ($1 in ns) { dns += $2 - ns[$1]; dsw += $3 - sw[$1]; both++ } else started++ }
    END {
        for (id in ns) if (!(id in seen)) ended++
        wall = b - a
        printf "idle, connected, over %.2f s:\n", wall
        printf "  utime+stime: %d ticks of 1/%d s = %.1f ms, %.3f %% of one CPU\n", t, hz, t * 1000 / hz, t / hz / wall * 100
        printf "  run time of the %d threads there throughout: %.3f ms, %.4f %% of one CPU; %d context switches\n", both, dns / 1e6, dns / 1e9 / wall * 100, dsw
        printf "  threads that ended meanwhile: %d, started: %d\n", ended, started
    }' "$work/threads0" "$work/threads1"
echo "resident memory after start-up: $rss"
