#!/usr/bin/env bash
# run_on_xvfb.sh PROGRAM [ARGS...]: runs a test program on a virtual X display of its own
# (1280 x 1024, 24 bits per pixel, no window manager), where the windows meet a real X server
# and the test sends real input events with xdotool. Exits 77, which the test suite counts as
# skipped, when a tool is missing.
for tool in xvfb-run xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed (scripts/deps.sh installs it)"
        exit 77
    fi
done
export QT_QPA_PLATFORM=xcb
# Tests run side by side: each looks for a free display from a place of its own.
exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
