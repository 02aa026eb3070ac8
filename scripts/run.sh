#!/usr/bin/env bash
# Installs what is missing, builds, and starts the shell on its defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DKOVRANEX_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
exec build/kovranex "$@"
