#!/usr/bin/env bash
# Installs what is missing, builds Ostrelle twice (plain, and with ASan+UBSan) and runs every test,
# then runs each fuzz target for a short, bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== plain build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
# Without the real-time measurement (label timing): the plain build has taken it, and a minute of
# waiting tells nothing more under the sanitizers.
# Leaks are checked separately: the platform libraries keep caches until exit that LeakSanitizer
# would report as ours.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTRELLE_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:halt_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE timing

echo "== short fuzz runs"
bash tools/fuzz/run.sh 30
