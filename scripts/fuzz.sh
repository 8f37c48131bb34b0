#!/usr/bin/env bash
# Coverage-guided fuzzing of every fuzz target with libFuzzer (clang 16, AddressSanitizer and
# UndefinedBehaviorSanitizer), built in build-fuzz/.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   runs each target SECONDS long (default 600), two at a
#                                           time, starting from its seeds in fuzz/corpus/<target>/
#   scripts/fuzz.sh --runs N [TARGET...]    runs each target over its seeds and then N inputs,
#                                           one at a time, from its seeds alone (what
#                                           scripts/test.sh does)
# Long runs keep the inputs that find new coverage in fuzz-work/<target>/ (not committed) and start
# from them again next time. A failing input is written to fuzz-work/<target>-crash-* (or -leak-,
# -timeout-, -oom-) and the script fails.
# Reproduce one with build-fuzz/fuzz/fuzz_<target> FILE; once fixed, add it to the seeds.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

seconds=600
runs=""
if [ "${1:-}" = "--runs" ]; then
    runs=${2:?usage: $0 --runs N [TARGET...]}
    shift 2
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi

export CCACHE_BASEDIR="$ROOT"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVRA_LIBFUZZER=ON \
    "${launcher[@]}" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(find fuzz -maxdepth 1 -name '*_fuzz.cpp' -printf '%f\n' |
        sed 's/_fuzz\.cpp$//' | sort)
fi
ninja -C build-fuzz -j2 "${targets[@]/#/fuzz_}"

work="$ROOT/fuzz-work"
mkdir -p "$work"

# One target: new inputs go to the first corpus folder, the seeds are only read.
run_target() {
    local name=$1 log="$work/$1.log" status=0
    local limit=(-max_total_time="$seconds") corpus="$work/$name"
    if [ -n "$runs" ]; then
        limit=(-runs="$runs")
        corpus=$(mktemp -d)
    fi
    mkdir -p "$corpus"
    nice -n 10 "build-fuzz/fuzz/fuzz_$name" "${limit[@]}" -timeout=30 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$work/$name-" \
        "$corpus" "fuzz/corpus/$name" >"$log" 2>&1 || status=$?
    [ -n "$runs" ] && rm -rf "$corpus"
    if [ $status -eq 0 ]; then
        echo "fuzz_$name: $(grep -m1 -o 'Done [0-9]* runs.*' "$log");" \
            "$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -o 'cov: [0-9]* ft: [0-9]*')"
    else
        echo "fuzz_$name FAILED; its log: $log" >&2
        tail -n 40 "$log" >&2
        return 1
    fi
}

failed=0
if [ -n "$runs" ]; then
    for name in "${targets[@]}"; do
        run_target "$name" || failed=1
    done
else
    # Two at a time: the machines this runs on have two cores.
    pids=()
    for name in "${targets[@]}"; do
        run_target "$name" &
        pids+=($!)
        if [ ${#pids[@]} -eq 2 ]; then
            wait "${pids[0]}" || failed=1
            pids=("${pids[1]}")
        fi
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || failed=1
    done
fi
exit $failed
