#!/bin/sh
# A remote shell for the tests: takes the arguments a remote shell gets,
# [-l user] host command..., writes them to $RSH_STANDIN_LOG when that is
# set, and runs the command on this machine.
if [ -n "$RSH_STANDIN_LOG" ]; then echo "$*" >> "$RSH_STANDIN_LOG"; fi
if [ "$1" = "-l" ]; then shift 2; fi
shift
exec "$@"
