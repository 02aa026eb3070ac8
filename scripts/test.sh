#!/usr/bin/env bash
# Installs what is missing, checks the layout of the sources and that the
# kit's folders include only what lies below them, builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
# Everything is also built as a Release, warnings as errors: the optimiser
# and the fortified C library warn of what the sanitizer build never sees.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh
scripts/check-layers.sh
cmake -S . -B build-test -DKOVRANEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-test -j"$(nproc)"
cmake -S . -B build-test-release -DCMAKE_BUILD_TYPE=Release -DKOVRANEX_WERROR=ON >/dev/null
cmake --build build-test-release -j"$(nproc)"
cd build-test
ctest --output-on-failure -j"$(nproc)" --timeout 300
