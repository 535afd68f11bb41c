# shellcheck shell=bash
# For the scripts that measure the real program in a real terminal (scripts/measure-program,
# scripts/measure-input): a tmux server of their own in a scratch folder, both gone at exit,
# and the way from the device menu to the file menu. Sourced after `set -euo pipefail`; the
# scratch folder is $work, free for the script's own files too.
me=${0##*/}
work=$(mktemp -d)
socket=$work/tmux.socket
t() { tmux -S "$socket" -f /dev/null "$@"; }
trap 't kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

wait_for() {  # SESSION TEXT: until the pane shows the text
  for _ in $(seq 500); do
    t capture-pane -p -t "$1" | grep -qF -- "$2" && return 0
    sleep 0.02
  done
  echo "$me: $1 never showed \"$2\"" >&2
  exit 1
}

# Each SESSION, just started, chooses its device with KEYS (Down three times is the Sound
# Blaster, Enter alone no sound) and, a second into the intro, ends it for the file menu.
to_file_menu() {  # KEYS SESSION...
  local keys=$1 s
  shift
  for s; do
    wait_for "$s" "Select your device"
    # shellcheck disable=SC2086 # the keys are words
    t send-keys -t "$s" $keys
  done
  sleep 1
  for s; do
    t send-keys -t "$s" x  # ends the intro
    wait_for "$s" "Information File"
  done
}
