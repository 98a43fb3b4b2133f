#!/usr/bin/env bash
# Renders the bundled solo voice with the default settings and with the
# "Full choir" preset into BUILD_DIR/demo/ and prints where the files are.
#
#   bash hosts/cli/demo.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac

cli="$build/throngwell"
voice="$root/examples/voice.wav"
[ -x "$cli" ] || { echo "demo: $cli is missing; build the 'throngwell' target first" >&2; exit 1; }
[ -f "$voice" ] || { echo "demo: $voice is missing; run examples/make_voice.sh" >&2; exit 1; }

out="$build/demo"
mkdir -p "$out"
"$cli" render "$voice" "$out/voice-default.wav" --no-progress
"$cli" render "$voice" "$out/voice-full-choir.wav" --preset "Full choir" --no-progress

echo
echo "The solo:       $voice"
echo "Default (16 unison clones): $out/voice-default.wav"
echo "Full choir (bass, unison and alto): $out/voice-full-choir.wav"
