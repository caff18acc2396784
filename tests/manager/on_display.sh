#!/bin/sh
# Runs a window test on a virtual display of its own. Wine's desktop belongs to
# the display its session started on, so the test ends, still on that display,
# the Wine session it started: the next test starts afresh on its own.
# Usage: on_display.sh WINE_RUN COMMAND...
wine_run=$1
shift
exec xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    wine_run=$1
    shift
    status=0
    "$@" || status=$?
    "$wine_run" --end || status=$?
    exit $status' sh "$wine_run" "$@"
