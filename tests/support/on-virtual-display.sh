#!/bin/sh
# Runs a command on an Xvfb server of its own and stops the server whatever
# way the command ends. The server picks a free display number itself
# (-displayfd), so parallel runs never collide and there is no start-up race
# to lose: a wrapper that gives up on a slow server can leave it running.
#
#   on-virtual-display.sh COMMAND [ARG ...]    exits with COMMAND's status
set -u
xvfb=/usr/bin/Xvfb
[ -x "$xvfb" ] || { echo "on-virtual-display: $xvfb is missing" >&2; exit 127; }
work=$(mktemp -d) || exit 125
server=
command=
stop() {
  [ -n "$command" ] && kill "$command" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM HUP

"$xvfb" -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/log" &
server=$!
tries=0
while [ ! -s "$work/display" ]; do
  if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 600 ]; then
    echo "on-virtual-display: Xvfb did not start" >&2
    cat "$work/log" >&2
    exit 125
  fi
  tries=$((tries + 1))
  sleep 0.05
done
# In the background, so a signal to this script is handled at once (the
# shell runs traps only between commands) and ends both processes.
DISPLAY=":$(head -n 1 "$work/display")" "$@" &
command=$!
wait "$command"
status=$?
command=
exit "$status"
