#!/usr/bin/env bash
# same_run.sh NATIVE WASM_JS PACK_DIR: the scripted headless session (kov0793-headless-run)
# from the native build and from the WebAssembly build under node print the same hash of
# every frame and of the whole sound.
set -euo pipefail
native=$1 wasm=$2 pack=$3
command -v node >/dev/null || { echo "SKIP: node is not installed (scripts/install-deps --test)"; exit 77; }
[ -f "$wasm" ] || { echo "SKIP: no WebAssembly build at $wasm (make web-build)"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$native" "$pack" >"$out/native.txt"
node --no-experimental-fetch "$wasm" "$pack" >"$out/wasm.txt"

# The session must have shown the whole intro and played its music, or equality says little.
frames=$(grep -c '^frame ' "$out/native.txt")
peak=$(sed -n 's/^sound: .* peak \([0-9.]*\):.*/\1/p' "$out/native.txt")
echo "native: $frames frames, sound peak $peak; $(tail -1 "$out/native.txt")"
[ "$frames" -ge 800 ] || { echo "FAIL: only $frames frames"; exit 1; }
awk -v p="$peak" 'BEGIN { exit !(p > 0.1) }' || { echo "FAIL: the music is silent"; exit 1; }

if ! cmp -s "$out/native.txt" "$out/wasm.txt"; then
  echo "FAIL: the WebAssembly build differs:"
  diff "$out/native.txt" "$out/wasm.txt" | head -20
  exit 1
fi
echo "the WebAssembly build printed the same $(wc -l <"$out/wasm.txt") lines"
