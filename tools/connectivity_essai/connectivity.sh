#!/bin/sh
# Recording stand-in for the station's connectivity script (/home/root/connectivity.sh), which
# tests install under a station root: appends the folder it was started in ("cwd: ..."), then
# each argument on a line of its own, then "--", to connectivity.sh.log beside itself, and ends
# with status 0.
journal="$(dirname "$0")/connectivity.sh.log"
{
    echo "cwd: $(pwd)"
    for argument in "$@"; do
        echo "$argument"
    done
    echo "--"
} >> "$journal"
