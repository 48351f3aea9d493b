#!/usr/bin/env bash
# Fuzzes one target with libFuzzer, address and undefined-behaviour checks for
# a bounded time, in its own clang build folder (Build-fuzz/). New inputs that
# libFuzzer finds go to Build-fuzz/corpus/<target>; a crash leaves its input in
# the working folder.
#
#     Meta/fuzz.sh FuzzJsonParser 60 [libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ]; then
    echo "usage: Meta/fuzz.sh TARGET [SECONDS] [LIBFUZZER OPTIONS...]" >&2
    exit 2
fi
target=$1
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))

build=Build-fuzz
./Meta/fuzz-build.sh "$target"

corpus=$build/corpus/$target
mkdir -p "$corpus"
exec "$build/Fuzzers/$target" -max_total_time="$seconds" -timeout=10 "$@" "$corpus" "Fuzzers/Corpus/$target"
