#!/usr/bin/env bash
# The guide's recipe for a live choir with jalv on JACK, on a JACK server of
# our own (the dummy backend stands for the sound card): the console jalv
# hosts the plugin as the client "choir", the guide's jack_connect lines
# connect it between capture and playback, and JACK reports those
# connections.
#
#   jalv_jack_recipe_test.sh LV2_PATH WORKDIR
#
# Exit 77 (skipped) when jackd, jalv or the JACK tools are not installed.
set -euo pipefail

for tool in jackd jack_wait jack_connect jack_lsp jalv; do
  command -v "$tool" >/dev/null || { echo "jalv recipe test: no $tool here, skipped"; exit 77; }
done
export LV2_PATH=$(realpath "$1")
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
export JACK_DEFAULT_SERVER="throngwell-recipe-$$" JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
pids=()
. "$(dirname "$0")/stop_children.sh"
trap stop_children EXIT
fail() {
  echo "jalv recipe test: $*" >&2
  for f in *.log; do echo "--- $f"; tail -n 20 "$f"; done >&2
  exit 1
}

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >jackd.log 2>&1 &
pids+=($!)
jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 20 >/dev/null 2>&1 || fail "JACK did not start"
# The console jalv runs until its standard input ends: a FIFO held open
# keeps it going.
mkfifo commands
jalv -x -n choir -c mix=70 -c clones=12 urn:throngwell:lv2:throngwell <commands >jalv.log 2>&1 &
pids+=($!)
exec 3>commands
deadline=$((SECONDS + 60))
until jack_lsp 2>/dev/null | grep -qx choir:out_right; do
  [ $SECONDS -lt $deadline ] || fail "jalv's ports did not appear"
  sleep 0.1
done

# The guide's three lines.
jack_connect system:capture_1 choir:in
jack_connect choir:out_left system:playback_1
jack_connect choir:out_right system:playback_2

connections=$(jack_lsp -c)
for pair in "choir:in system:capture_1" "choir:out_left system:playback_1" "choir:out_right system:playback_2"; do
  set -- $pair
  printf '%s\n' "$connections" | grep -A2 -x "$1" | grep -qx "   $2" || fail "$1 is not connected to $2"
done
exec 3>&-
echo "jalv recipe test: choir sits between capture and playback"
