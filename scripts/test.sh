#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   build/       all targets; the whole ctest suite (unit, database and API tests, both engines);
#                then scripts/check-style.sh (clang-format and the naming scheme) over its
#                compile_commands.json
#   build-asan/  unit, API and fuzz tests again under AddressSanitizer and UndefinedBehaviorSanitizer
#   build-fuzz/  every fuzz target built with libFuzzer (clang), run over its seeds and a fixed
#                number of coverage-guided inputs (scripts/fuzz.sh --runs)
#   build-tsan/  the API suites with concurrent work again under ThreadSanitizer (without the client,
#                which build/ tests)
#   web/         the client's own tests, when it has a test script, and its browser tests (e2e
#                script: Debian's Chromium against build/kelvra)
# A throwaway PostgreSQL server serves the PostgreSQL runs and is removed on every exit.
# Exits non-zero when any build or test fails.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
ninja -C build -j2

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVRA_SANITIZE=ON
# Only the test binaries that run under the sanitizers; ninja names every executable as a target.
mapfile -t asan_targets < <(ninja -C build-asan -t targets all |
    sed -n 's/^\(unit_[A-Za-z0-9_]*\|fuzz_[A-Za-z0-9_]*\|api_tests\): .*/\1/p' | sort -u)
if [ ${#asan_targets[@]} -gt 0 ]; then
    ninja -C build-asan -j2 "${asan_targets[@]}"
fi

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVRA_TSAN=ON \
    -DKELVRA_EMBED_CLIENT=OFF
ninja -C build-tsan -j2 kelvra api_tests

pg_dir=""
stop_pg() {
    if [ -n "$pg_dir" ]; then
        scripts/pg-temp.sh stop "$pg_dir"
    fi
}
trap stop_pg EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
pg_env=$(scripts/pg-temp.sh start)
pg_dir=$(sed -n 's/.*KELVRA_TEST_PG_DIR=\([^ ]*\).*/\1/p' <<<"$pg_env")
eval "$pg_env"

failed=()
leaks=1

ctest --test-dir build --output-on-failure || failed+=("tests in build/")
bash scripts/check-style.sh build || failed+=("style check")

if [ ${#asan_targets[@]} -gt 0 ]; then
    # LeakSanitizer cannot run under ptrace (some sandboxes and debuggers); leak checks are then
    # left out rather than failing every test binary.
    probe=$(find build-asan -name "${asan_targets[0]}" -type f -executable | head -n 1)
    probe_output=$(ASAN_OPTIONS=detect_leaks=1 "$probe" --gtest_list_tests 2>&1 || true)
    if grep -q "LeakSanitizer has encountered a fatal error" <<<"$probe_output"; then
        echo "LeakSanitizer does not work here; running the sanitizer tests without leak checks"
        leaks=0
    fi
    ASAN_OPTIONS="detect_leaks=$leaks:halt_on_error=1" \
        UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        ctest --test-dir build-asan --output-on-failure -R '^(unit_|api_|fuzz_)' ||
        failed+=("sanitizer tests in build-asan/")
fi

ASAN_OPTIONS="detect_leaks=$leaks" bash scripts/fuzz.sh --runs 10000 || failed+=("libFuzzer runs")

# The suites where requests, background work, deliveries and the digest meet; the whole API suite
# under ThreadSanitizer would take most of CI's time on two cores.
tsan_suites='ConcurrentClients.*:CompletionRace.*:CompletionEvents.*:MonthDigest.*:Audit.*'
for engine in sqlite postgres; do
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" KELVRA_TEST_DB=$engine \
        build-tsan/tests/api_tests --gtest_filter="$tsan_suites" ||
        failed+=("thread sanitizer tests in build-tsan/ ($engine)")
done

if node -e 'process.exit(require("./web/package.json").scripts?.test ? 0 : 1)'; then
    (cd web && npm test) || failed+=("client tests")
fi
if node -e 'process.exit(require("./web/package.json").scripts?.e2e ? 0 : 1)'; then
    (cd web && KELVRA_BIN="$ROOT/build/kelvra" npm run e2e) || failed+=("browser tests")
fi

if [ ${#failed[@]} -gt 0 ]; then
    printf 'FAILED: %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "All tests passed."
