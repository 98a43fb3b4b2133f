#!/bin/sh
# A virtual X display for the Windows tests that open real windows under
# Wine's X11 driver, shared by the tests of one run through a state file.
#
#   xvfb_session.sh STATE start          start Xvfb, remember display and pid
#   xvfb_session.sh STATE run CMD...     run CMD with DISPLAY set
#   xvfb_session.sh STATE stop           stop what this session started
#
# "stop" also shuts down the wineserver of $WINEPREFIX (when set): its
# processes hold connections to the display.
set -eu
state=$1
action=$2
shift 2

case $action in
  start)
    if [ -f "$state" ] && kill -0 "$(sed -n 2p "$state")" 2>/dev/null; then
      echo "Xvfb already running on :$(sed -n 1p "$state")"
      exit 0
    fi
    fifo=$state.fd
    rm -f "$fifo" "$state"
    # Xvfb writes its display number to the file when it is ready. It runs
    # in a session of its own, with no inherited output, so that the test
    # driver does not wait for it.
    setsid Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset \
      3>"$fifo" >"$state.log" 2>&1 </dev/null &
    pid=$!
    n=0
    while [ ! -s "$fifo" ]; do
      if ! kill -0 "$pid" 2>/dev/null; then
        echo "Xvfb failed to start:" >&2
        cat "$state.log" >&2
        exit 1
      fi
      n=$((n + 1))
      [ $n -gt 300 ] && { echo "Xvfb did not report a display" >&2; kill "$pid"; exit 1; }
      sleep 0.1
    done
    display=$(tr -d '\n' <"$fifo")
    printf '%s\n%s\n' "$display" "$pid" >"$state"
    rm -f "$fifo"
    echo "Xvfb running on :$display (pid $pid)"
    ;;
  run)
    [ -f "$state" ] || { echo "no Xvfb session ($state): run the start step first" >&2; exit 1; }
    DISPLAY=:$(sed -n 1p "$state")
    export DISPLAY
    exec "$@"
    ;;
  stop)
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
      wineserver -k 2>/dev/null || true
      wineserver -w 2>/dev/null || true
    fi
    if [ -f "$state" ]; then
      pid=$(sed -n 2p "$state")
      # Only the Xvfb this session started (the pid may have been reused).
      if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q '^Xvfb -displayfd'; then
        kill "$pid" 2>/dev/null || true
      fi
      rm -f "$state"
    fi
    ;;
  *)
    echo "usage: $0 STATE start|run|stop" >&2
    exit 2
    ;;
esac
