#!/usr/bin/env bash
# Installs what is missing, builds Ostrelle once with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test on that build, then runs each fuzz target for a short, bounded time.
#
# One build, not a plain one and a sanitized one: the sanitized build runs the same tests and sees
# more, and a second build doubled the time of the command. The plain build is what tools/run.sh
# makes and runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== build with AddressSanitizer + UndefinedBehaviorSanitizer"
# gold links the many test programs several times faster than the default linker; it comes with
# binutils, so nothing more is installed for it. -g1 keeps the line tables that a sanitizer's report
# names files and lines from, and drops the rest of the debug information, which made each test
# program's compile about a sixth slower and its link slower still.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTRELLE_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold
cmake --build build-asan -j "$jobs"
# Leaks are checked by the fuzz runs: the platform libraries keep caches until exit that LeakSanitizer
# would report as ours.
# One job more than cores: the minute of purge measured on the wire sleeps nearly all of its minute, and
# would otherwise hold a core's place idle.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:halt_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$((jobs + 1))"

echo "== short fuzz runs"
bash tools/fuzz/run.sh 20
