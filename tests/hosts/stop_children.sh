# Sourced by the host test scripts: stops the programs they started in the
# background (their pids in the array `pids`), newest first; whatever has not
# gone a few seconds after SIGTERM is killed, so that a test never waits on a
# server that is slow to shut down.
stop_children() {
  local p n
  for ((n = ${#pids[@]} - 1; n >= 0; n--)); do
    p=${pids[n]}
    kill "$p" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
}
