#!/usr/bin/env bash
# Builds Ostrelle and the STARS simulator, gives both a fresh key list, starts the simulator on port 6057
# and then Ostrelle. Closing Ostrelle stops the simulator too.
#   tools/run.sh [simulator options] [-- Ostrelle options]
# e.g. tools/run.sh --stuck O2_8500 -- --log-dir /tmp/runs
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

# A new key list on every start: no key is kept in the repository or reused between runs.
rm -f "$keys/Ostrelle.key" "$run/Ostrelle.key"
build/tools/starsim/ostrelle-starsim --make-key-file "$keys/Ostrelle.key"
cp "$keys/Ostrelle.key" "$run/Ostrelle.key"
chmod 600 "$run/Ostrelle.key"

log="$run/starsim.log"
build/tools/starsim/ostrelle-starsim --port 6057 --keys "$keys" ${sim_args[@]+"${sim_args[@]}"} >"$log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT

# Wait until the simulator listens, or tell why it did not.
for _ in $(seq 1 100); do
    if grep -q '^Listening on' "$log"; then
        break
    fi
    if ! kill -0 "$sim" 2>/dev/null; then
        echo "The STARS simulator did not start:" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 0.1
done
if ! grep -q '^Listening on' "$log"; then
    echo "The STARS simulator did not report listening within 10 s; see $log" >&2
    exit 1
fi
echo "STARS simulator: $(grep '^Listening on' "$log") (log: $log)"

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
exit "$status"
