#!/bin/sh
# Fails when a program links anything of the tests' own (their doubles and
# fixtures live in the namespaces kittest, tartest and remotetest).
status=0
for program in "$@"; do
  if nm -C "$program" | grep -E '(kittest|tartest|remotetest)::' | head -3 | grep .; then
    echo "$program links test code" >&2
    status=1
  fi
done
exit $status
