#!/usr/bin/env bash
# The live-microphone example, run for real: a private PipeWire (its dummy
# driver keeps time, there is no sound card), WirePlumber to configure the
# streams, and examples/pipewire/throngwell-choir.conf as a client of its
# own. pw-cat plays the voice through a stand-in for the microphone into the
# chain's input and records the chain's output; the recording must be the
# ensemble, not the dry solo: stereo with left and right apart, as loud as
# `throngwell render` makes the same settings.
#
#   pipewire_filter_chain_test.sh EXAMPLE_CONF LV2_PATH VOICE CLI WORKDIR
#
# Exit 77 (skipped) when PipeWire, WirePlumber or D-Bus is not installed.
set -euo pipefail

for tool in pipewire wireplumber pw-cat pw-link pw-cli dbus-run-session sox; do
  command -v "$tool" >/dev/null || { echo "pipewire test: no $tool here, skipped"; exit 77; }
done
# WirePlumber needs a session bus: give the whole run a private one.
if [ "${TW_PW_INNER:-}" != 1 ]; then
  TW_PW_INNER=1 exec dbus-run-session -- bash "$0" "$@"
fi

conf=$(realpath "$1")
lv2=$(realpath "$2")
voice=$(realpath "$3")
cli=$(realpath "$4")
work=$5
rm -rf "$work"
mkdir -p "$work/run"
chmod 700 "$work/run"
cd "$work"
export XDG_RUNTIME_DIR="$work/run" PIPEWIRE_RUNTIME_DIR="$work/run"
unset PIPEWIRE_REMOTE
pids=()
. "$(dirname "$0")/stop_children.sh"
trap stop_children EXIT
fail() {
  echo "pipewire test: $*" >&2
  for f in *.log; do echo "--- $f"; tail -n 20 "$f"; done >&2
  exit 1
}

# Waits up to a deadline for a command to succeed.
wait_for() {  # what, command...
  local what=$1
  shift
  local deadline=$((SECONDS + 60))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || fail "no $what after 60 s"
    sleep 0.1
  done
}
port() { pw-link "$1" | grep -qx "$2"; }

pipewire >pipewire.log 2>&1 &
pids+=($!)
wait_for "PipeWire" pw-cli info 0
# No sound card: a null sink takes the chain's output as the speakers would
# (WirePlumber gives a stream its ports once it has somewhere to link it),
# and a second one stands for the microphone: what the player sends it comes
# out of its monitor, which is linked to the chain's input. A silent virtual
# source is the default source, so that WirePlumber links the chain's input
# to it and not to the speakers' monitor (a loop).
pw-cli create-node adapter '{ factory.name = support.null-audio-sink node.name = tw_test_speakers
  media.class = Audio/Sink audio.position = [ FL FR ] priority.session = 2000 object.linger = true }' >/dev/null
pw-cli create-node adapter '{ factory.name = support.null-audio-sink node.name = tw_test_microphone
  media.class = Audio/Sink audio.position = [ MONO ] priority.session = 1000 object.linger = true }' >/dev/null
pw-cli create-node adapter '{ factory.name = support.null-audio-sink node.name = tw_test_silence
  media.class = Audio/Source/Virtual audio.position = [ MONO ] priority.session = 2000 object.linger = true }' >/dev/null
wireplumber >wireplumber.log 2>&1 &
pids+=($!)
LV2_PATH="$lv2" pipewire -c "$conf" >chain.log 2>&1 &
pids+=($!)
wait_for "choir output ports" port -o throngwell_choir_out:output_FR
wait_for "choir input port" port -i throngwell_choir_in:input_MONO

pw-cat --record --rate 44100 --channels 2 --format f32 \
  -P '{ node.name = tw_test_recorder node.autoconnect = false }' recorded.wav >recorder.log 2>&1 &
recorder=$!
pids+=($recorder)
wait_for "recorder ports" port -i tw_test_recorder:input_FR
pw-link throngwell_choir_out:output_FL tw_test_recorder:input_FL
pw-link throngwell_choir_out:output_FR tw_test_recorder:input_FR

wait_for "microphone" port -o tw_test_microphone:monitor_MONO
pw-link tw_test_microphone:monitor_MONO throngwell_choir_in:input_MONO
pw-cat --playback --target tw_test_microphone -P '{ node.name = tw_test_player }' "$voice" >player.log 2>&1 &
player=$!
pids+=($player)

deadline=$((SECONDS + 120))
while kill -0 "$player" 2>/dev/null; do
  [ $SECONDS -lt $deadline ] || fail "the player did not finish"
  sleep 0.2
done
voice_seconds=$(soxi -D "$voice")
need=$(awk -v s="$voice_seconds" 'BEGIN { printf "%d", (s + 1.5) * 44100 * 8 }')
until [ "$(stat -c %s recorded.wav 2>/dev/null || echo 0)" -gt "$need" ]; do
  [ $SECONDS -lt $deadline ] || fail "the recording stopped growing"
  sleep 0.2
done
kill -INT "$recorder"
wait "$recorder" 2>/dev/null || true
pw-link -l >links.log
if grep -A3 '^throngwell_choir_in:input_MONO' links.log | grep -q 'tw_test_speakers'; then
  fail "the chain's output was fed back into its input"
fi

# What the chain recorded against what the renderer makes of the same
# settings (the example's control block).
controls=$(sed -n '/control = {/,/}/p' "$conf" | sed -n 's/^ *"\([a-z_]*\)" *= *\([-0-9.]*\)/\1=\2/p')
set_args=()
for c in $controls; do set_args+=(-s "${c//_/-}"); done
"$cli" render "$voice" rendered.wav -q "${set_args[@]}"

rms() { sox "$1" -n "${@:2}" stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'; }
rec_lr=$(rms recorded.wav remix 1 ) rec_diff=$(rms recorded.wav remix 1,2v-1)
ren_lr=$(rms rendered.wav remix 1) ren_diff=$(rms rendered.wav remix 1,2v-1)
echo "recorded: left RMS $rec_lr, left-right RMS $rec_diff; rendered: $ren_lr, $ren_diff (settings:" $controls")"
# The recording has some silence before and after the voice, so its level
# lies a little below the render's; its stereo spread is the ensemble's own.
awk -v a="$rec_lr" -v b="$ren_lr" -v d="$rec_diff" -v e="$ren_diff" 'BEGIN {
  if (a < 0.01) { print "the recording is silent"; exit 1 }
  if (d < 0.1 * a) { print "left and right are alike: the dry solo, not the ensemble"; exit 1 }
  if (d / a < e / b - 0.15 || d / a > e / b + 0.15) { printf "the spread is %.2f, the render'"'"'s %.2f\n", d / a, e / b; exit 1 }
  db = 20 * log(a / b) / log(10)
  if (db > 2 || db < -2) { printf "the recording is %.1f dB off the render\n", db; exit 1 }
}' || fail "the recording is not the ensemble"
echo "pipewire test: the filter-chain sings the ensemble"
