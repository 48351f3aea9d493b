#!/usr/bin/env bash
# Builds everything of the libFuzzer configuration (Build-fuzz/: clang,
# address and undefined-behaviour checks; the libraries, programs and every
# fuzz target, no tests), then fuzzes each fuzz target from its seed corpus
# for a short bounded time, several at once. Any crash, leak, slow input or
# target without its seed corpus fails the run; the failing target's output
# is printed and its crashing input kept in Build-fuzz/ci/.
#
#     Meta/fuzz-ci.sh [SECONDS PER TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
build=Build-fuzz
./Meta/fuzz-build.sh all

results=$build/ci
rm -rf "$results"
mkdir -p "$results"

targets=()
for corpus in Fuzzers/Corpus/*/; do
    targets+=("$(basename "$corpus")")
done
for executable in "$build"/Fuzzers/Fuzz*; do
    name=$(basename "$executable")
    if [ -f "$executable" ] && [ -x "$executable" ] && [ ! -d "Fuzzers/Corpus/$name" ]; then
        echo "fuzz-ci: $name has no seed corpus in Fuzzers/Corpus/$name" >&2
        exit 1
    fi
done

# New inputs go to a scratch folder so that the seed corpus stays as it is.
# The outer timeout only catches a target that never returns to libFuzzer's
# loop; libFuzzer's own -timeout reports a slow input with its stack.
fuzz_one() {
    local target=$1 seconds=$2 build=$3 results=$4
    mkdir -p "$results/$target/new"
    if timeout --kill-after=10 $((seconds + 120)) "$build/Fuzzers/$target" -max_total_time="$seconds" -timeout=10 \
        -artifact_prefix="$results/$target/" "$results/$target/new" "Fuzzers/Corpus/$target" \
        >"$results/$target/log" 2>&1; then
        echo "fuzz-ci: $target clean ($(grep -o 'Done [0-9]* runs' "$results/$target/log" || echo 'no run count'))"
    else
        echo "fuzz-ci: $target FAILED; its output follows"
        tail -n 60 "$results/$target/log"
        touch "$results/failed"
    fi
}
export -f fuzz_one

jobs=${TARNWICK_FUZZ_JOBS:-$(($(nproc) > 8 ? 8 : $(nproc)))}
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$@"' _ {} "$seconds" "$build" "$results"

if [ -e "$results/failed" ]; then
    echo "fuzz-ci: some fuzz targets failed" >&2
    exit 1
fi
echo "fuzz-ci: all ${#targets[@]} fuzz targets ran clean for ${seconds} s each"
