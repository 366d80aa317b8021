#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan + UBSan + libFuzzer, in build-fuzz) and runs each for SECONDS
# (default 30), two at a time, on a copy of its seed corpus, so the committed corpus never grows.
# Fails if any target crashes, leaks, times out or breaks one of its checks; the input that did it is
# kept in build-fuzz/fuzz-artifacts/<target>/ and the last lines of the target's output are shown.
#
#   bash tools/fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-30}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: $0 [SECONDS]" >&2
    exit 2
fi

root=$(pwd)
build=$root/build-fuzz
targets=(fuzz_parse fuzz_receive fuzz_client fuzz_parameters)

echo "== fuzz build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DOSTRELLE_FUZZ=ON -DOSTRELLE_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export LSAN_OPTIONS=suppressions=$root/tools/fuzz/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

corpus_of() { echo "${1#fuzz_}"; }

# Longer inputs than the seeds for the stream targets, so lines past the longest line fit in one input.
max_len_of() {
    case $1 in
    fuzz_receive | fuzz_client) echo "-max_len=9000" ;;
    *) echo "" ;;
    esac
}

run_one() {
    local target=$1 dir=$work/$1
    mkdir -p "$dir/corpus" "$dir/artifacts"
    cp "$root/tools/fuzz/corpus/$(corpus_of "$target")/"* "$dir/corpus/"
    # shellcheck disable=SC2046
    (cd "$dir" && "$build/tools/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/artifacts/" $(max_len_of "$target") corpus \
        >"$dir/log" 2>&1)
}

echo "== fuzzing each target for $seconds s, two at a time"
status=0
declare -A exit_of
for ((i = 0; i < ${#targets[@]}; i += 2)); do
    pids=()
    for target in "${targets[@]:i:2}"; do
        run_one "$target" &
        pids+=("$!:$target")
    done
    for entry in "${pids[@]}"; do
        if wait "${entry%%:*}"; then exit_of[${entry#*:}]=0; else exit_of[${entry#*:}]=$?; fi
    done
done

for target in "${targets[@]}"; do
    dir=$work/$target
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
    corpus=$(find "$dir/corpus" -type f | wc -l)
    found=$(find "$dir/artifacts" -type f | wc -l)
    if [ "${exit_of[$target]}" -eq 0 ] && [ "$found" -eq 0 ]; then
        printf '%-16s ok      %10s executions, corpus %s files\n' "$target" "${runs:-?}" "$corpus"
    else
        status=1
        printf '%-16s FAILED  exit %s, %s executions\n' "$target" "${exit_of[$target]}" "${runs:-?}"
        keep=$build/fuzz-artifacts/$target
        mkdir -p "$keep"
        cp "$dir/artifacts/"* "$keep/" 2>/dev/null || true
        cp "$dir/log" "$keep/log"
        grep -E 'fuzz_[a-z]+:|ERROR|SUMMARY|runtime error' "$dir/log" | head -20 || true
        echo "   full output and inputs in $keep; replay one with: $build/tools/fuzz/$target <input>"
    fi
done
exit $status
