#!/usr/bin/env bash
# Installs what building, running and testing Kelvra needs on Debian 12, and nothing that is
# already there: Debian packages through apt-get (as root or through sudo), then the client's npm
# packages when web/node_modules is missing or older than web/package-lock.json.
#   scripts/install-deps.sh           build, run and test
#   scripts/install-deps.sh --bench   also nginx and wrk, for the benchmarks in bench/
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
    g++ cmake ninja-build pkg-config
    libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
    libsqlite3-dev libpq-dev libssl-dev libcurl4-openssl-dev libcrypt-dev
    libgtest-dev libgmock-dev googletest
    postgresql-15 sqlite3 clang-format clang-tidy-16
    clang-16 libclang-rt-16-dev
    chromium fonts-noto-color-emoji
)
for arg in "$@"; do
    case "$arg" in
    --bench) packages+=(nginx wrk) ;;
    *)
        echo "usage: $0 [--bench]" >&2
        exit 2
        ;;
    esac
done

installed() {
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
# Node.js may come from another source than Debian, with npm bundled; only the commands count.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" = 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}"
fi

# The client's build tools need Node.js 20.19 or later.
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number);
              process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
    echo "Node.js $(node --version) is too old for the client build: 20.19 or later is needed." >&2
    exit 1
fi

web="$ROOT/web"
if [ ! -f "$web/node_modules/.package-lock.json" ] ||
    [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
    echo "Installing the client's npm packages"
    (cd "$web" && flock "$web" npm ci --no-audit --no-fund)
fi
