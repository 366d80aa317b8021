#!/usr/bin/env bash
# Builds Ostrelle and the STARS simulator, gives both a fresh key list, starts the simulator on port 6057
# and then Ostrelle. Closing Ostrelle stops the simulator too. While it runs, tools/sim.sh stops,
# restarts, pauses or steers the simulator (see its head).
#   tools/run.sh [simulator options] [-- Ostrelle options]
# e.g. tools/run.sh --stuck O2_8500 -- --log-dir /tmp/runs
#      tools/run.sh --refuse-zero H2      (the H2 controller answers a set value of 0 with "Er: Valve stuck.")
#      tools/run.sh --fault "O2 query-error Busy."   (see ostrelle-starsim --help)
set -euo pipefail

sim_args=()
app_args=()
while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then
        shift
        app_args=("$@")
        break
    fi
    sim_args+=("$1")
    shift
done
cd "$(dirname "$0")/.."
root=$(pwd)

bash tools/deps.sh

cmake -S . -B build -G Ninja
cmake --build build --target ostrelle ostrelle-starsim

run="$root/build/run"
keys="$run/keys"
mkdir -p "$keys"
chmod 700 "$run" "$keys"

# A new key list on every start: no key is kept in the repository or reused between runs. The simulator
# is started by tools/sim.sh, which also stops and restarts it from another terminal while Ostrelle runs.
# One exception: a simulator left running by a session whose Ostrelle was killed is kept, with its keys,
# so the new Ostrelle can read from its breaker what happened at that end.
if [ ${#sim_args[@]} -eq 0 ] && [ -f "$run/starsim.kept" ] && [ -f "$run/Ostrelle.key" ] \
    && bash tools/sim.sh status | grep -q '^Runs'; then
    echo "The simulator of the last session still runs (Ostrelle was killed): kept."
else
    bash tools/sim.sh stop >/dev/null
    rm -f "$keys/Ostrelle.key" "$run/Ostrelle.key" "$run/starsim.args"
    bash tools/sim.sh start ${sim_args[@]+"${sim_args[@]}"}
fi
rm -f "$run/starsim.kept"
keep_sim=0
# Ostrelle ended by a signal (a crash, a kill): the server side is where its breaker closes the gases,
# so the simulator stays to be looked at (tools/sim.sh stop ends it; tools/run.sh again reuses it).
end_sim() {
    if [ "$keep_sim" = 1 ]; then
        touch "$run/starsim.kept"
        echo "Ostrelle ended by a signal; the simulator keeps running (log: $run/starsim.log)."
    else
        bash "$root/tools/sim.sh" stop >/dev/null
    fi
}
trap end_sim EXIT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found (DISPLAY and WAYLAND_DISPLAY are empty): Ostrelle runs offscreen," \
         "with nothing shown. Stop it with Ctrl+C."
    export QT_QPA_PLATFORM=offscreen
fi

# Ostrelle reads Ostrelle.key from the folder it runs in. It runs as a child that the script waits for,
# so Ctrl+C or a kill of this script ends it as well, and then the simulator.
cd "$run"
"$root/build/app/ostrelle" ${app_args[@]+"${app_args[@]}"} &
app=$!
trap 'kill "$app" 2>/dev/null || true' INT TERM
status=0
wait "$app" || status=$?
# A signal ends the wait before the program has ended; wait for the program itself.
if kill -0 "$app" 2>/dev/null; then
    status=0
    wait "$app" || status=$?
fi
if [ "$status" -ge 128 ]; then keep_sim=1; fi
exit "$status"
