#!/usr/bin/env bash
# Makes examples/voice.wav, the solo voice the demo and the host tests use:
# a few seconds of a sung-sounding phrase from espeak-ng, resampled by sox to
# 44.1 kHz mono 16-bit, trimmed of silence and normalised to -3 dBFS.
# Needs the Debian packages espeak-ng and sox.
set -euo pipefail
cd "$(dirname "$0")"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A slow, low, evenly pitched phrase with long vowels: the closest a speech
# synthesiser comes to a sustained solo line.
espeak-ng -v en+m3 -s 110 -p 35 -a 150 -g 1 \
  -w "$tmp/raw.wav" "Sing aloud, oh voices of the morning"

sox "$tmp/raw.wav" -r 44100 -c 1 -e floating-point -b 32 "$tmp/trimmed.wav" \
  gain -6 silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse
sox "$tmp/trimmed.wav" -b 16 voice.wav fade t 0.01 0 0.05 norm -3

soxi voice.wav
