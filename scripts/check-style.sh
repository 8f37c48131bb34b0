#!/usr/bin/env bash
# Checks the style of the project's own C++ sources (src/ tests/ fuzz/ tools/ bench/) and exits
# non-zero on any finding:
#   1. clang-format --dry-run --Werror against .clang-format, every .h/.hpp/.cpp/.cc file;
#   2. the naming scheme of .clang-tidy (readability-identifier-naming only), every translation
#      unit of BUILD_DIR/compile_commands.json that lies in those folders (generated sources in the
#      build folder are left out), with the headers they include, on two processes.
#   scripts/check-style.sh [BUILD_DIR]    BUILD_DIR defaults to build/
# BUILD_DIR must be configured with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON (scripts/test.sh does so).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
build=$(cd "${1:-build}" && pwd)
folders='src|tests|fuzz|tools|bench'

# Debian 12's clang-tidy 14 cannot parse std::expected of libstdc++ 12 (it lacks conditionally
# trivial destructors); 16 can. clang-format stays the default one, which .clang-format targets.
tidy=clang-tidy-16
for tool in clang-format "$tidy"; do
    command -v "$tool" >/dev/null || {
        echo "$tool is missing: run scripts/install-deps.sh" >&2
        exit 2
    }
done
if [ ! -f "$build/compile_commands.json" ]; then
    echo "$build/compile_commands.json is missing: configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
    exit 2
fi

failed=0

mapfile -t sources < <(find src tests fuzz tools bench -type f \
    \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) | sort)
echo "clang-format: ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}" || failed=1

mapfile -t units < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
    grep -E "^$ROOT/($folders)/" | sort -u)
echo "clang-tidy naming: ${#units[@]} translation units"
report=$(mktemp)
trap 'rm -f "$report"' EXIT
# The build uses g++'s -std=c++23, which clang 16 spells c++2b. libstdc++ 12 offers std::expected
# only when __cpp_concepts announces C++20 concepts, which clang 16 implements but does not
# announce yet. -w: compiler warnings are the compiler's business; only naming is checked here.
printf '%s\n' "${units[@]}" |
    xargs -d '\n' -P 2 -n 4 "$tidy" -p "$build" --quiet \
        -checks='-*,readability-identifier-naming' --warnings-as-errors='*' \
        --header-filter="^$ROOT/($folders)/" \
        --extra-arg=-std=c++2b --extra-arg=-U__cpp_concepts --extra-arg=-D__cpp_concepts=202002L \
        --extra-arg=-w \
        >"$report" 2> >(grep -v -e ' generated\.$' -e '^Suppressed ' -e 'Use -header-filter' >&2) ||
    failed=1
# A header included by many units is reported by each of them; show every finding once.
grep -E '(error|warning):' "$report" | sort -u || true

if [ "$failed" != 0 ]; then
    echo "Style check failed: fix the findings above (clang-format -i for the layout)." >&2
    exit 1
fi
echo "Style check passed."
