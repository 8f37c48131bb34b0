#!/usr/bin/env bash
# Installs what is missing, builds the server into build/ and starts it in the foreground.
# Configuration comes from the environment (see README.md); with none it serves on :8080 and
# keeps an SQLite database in ./data.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
ninja -C build -j2 kelvra
exec ./build/kelvra
