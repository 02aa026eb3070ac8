#!/usr/bin/env bash
# Checks that every C++ file of the tree is laid out as .clang-format says,
# with the clang-format version install-deps.sh installs; --fix lays them
# out.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=clang-format-14
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
if [ "${1:-}" = --fix ]; then
  exec "$tool" -i "${files[@]}"
fi
if ! "$tool" --dry-run -Werror "${files[@]}" 2>/tmp/format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  rm -f /tmp/format.$$
  echo "Lay them out with: scripts/check-format.sh --fix"
  exit 1
fi
rm -f /tmp/format.$$
