#!/usr/bin/env bash
# Checks that the kit's folders include only what lies below them: each
# folder of the order below may include its own headers, those of the
# folders after it in the list, and the platform layer; an include of a
# folder before it (upward) or of one not in the list fails the check.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 - "$@" <<'PY'
import os, re, sys
# Top first.  A folder may include itself and anything after it.
order = ["kit/tape", "kit/tar", "kit/tar/files", "kit/tar/records", "kit/tar/disk", "kit/tar/output",
         "kit/opener", "kit/remote", "kit/media", "kit/common"]
# Beside each other, never into one another.
beside = {("kit/tape", "kit/tar")}
rank = {folder: i for i, folder in enumerate(order)}
bad = []
edges = set()
for top, _, files in os.walk("kit"):
    for name in files:
        if not name.endswith((".h", ".cpp")):
            continue
        path = os.path.join(top, name)
        for number, line in enumerate(open(path, encoding="utf-8"), 1):
            m = re.match(r'#include "(kit/[^"]+)/[^/"]+"', line)
            if not m:
                continue
            to = m.group(1)
            if to == top:
                continue
            edges.add((top, to))
            if top not in rank or to not in rank:
                bad.append(f"{path}:{number}: {to} is no folder of the kit's order")
            elif rank[to] < rank[top] or (top, to) in beside or (to, top) in beside:
                bad.append(f"{path}:{number}: {top} includes {to}, which is not below it")
if "--graph" in sys.argv:
    for a, b in sorted(edges):
        print(f"{a} -> {b}")
for line in bad:
    print(line)
sys.exit(1 if bad else 0)
PY
