#!/usr/bin/env bash
# The Windows program under Wine and the Linux program against one simulator: every file they
# write (WAV, HEX, PNG, BMP, Mem) must be the same byte for byte, and so must their standard
# output (paths compared with the folder and the separators made alike) and exit statuses.
# Run inside the private network namespace, with WINEPREFIX set and Wine started.
#   same_output.sh LINUX_VIV71 WINDOWS_VIV71_EXE ZAQSIM
set -euo pipefail
linux=$1
windows=$2
zaqsim=$3
work=$(mktemp -d)
trap 'kill "$sim_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

"$zaqsim" --port 0 > "$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do
  port=$(sed -n 's/^zaqsim listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/sim.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "same_output: the simulator did not start" >&2; exit 1; }
device=127.0.0.1:$port
# A port where nothing listens: no device answers there.
silent=127.0.0.1:9

# The same commands for each program, each in a folder of its own; stdout, stderr and the status
# of each go into the folder.
run_all() {
  local name=$1
  shift
  local dir="$work/$name"
  mkdir -p "$dir"
  local n=0
  step() {
    n=$((n + 1))
    local status=0
    # A command that hangs fails this comparison instead of stopping the run.
    (cd "$dir" && timeout 120 "$@" > "$dir/out.$n" 2> "$dir/err.$n") || status=$?
    [ "$status" = 124 ] && echo "same_output: $name: '${*: -3}' did not end within 120 s" >&2
    echo "$status" > "$dir/status.$n"
  }
  step "$@" --device "$device" info
  step "$@" --device "$device" --quiet recordings
  step "$@" --device "$device" --quiet copy --to audio --all
  step "$@" --device "$device" --quiet copy --raw --to raw 0 1 2 3
  step "$@" --device "$device" --quiet screenshot screen.png
  step "$@" --device "$device" --quiet screenshot --area 10,20,320,240 part.bmp
  step "$@" --device "$device" --quiet slots read slots.Mem
  step "$@" --device "$device" --quiet slots write slots.Mem
  step "$@" --device "$device" --quiet slots read again.Mem
  step "$@" --device "$device" copy 99
  step "$@" --device "$device" screenshot x.gif
  step "$@" --device "$silent" --connect-timeout 1 info
}
mkdir -p "$work/linux/audio" "$work/linux/raw" "$work/windows/audio" "$work/windows/raw"
run_all linux "$linux"
run_all windows wine "$windows"

failures=0
fail() {
  echo "same_output: $*" >&2
  failures=$((failures + 1))
}
# Every file either program wrote, both ways round.
files=$( (cd "$work/linux" && find . -type f ! -name 'out.*' ! -name 'err.*' ! -name 'status.*';
          cd "$work/windows" && find . -type f ! -name 'out.*' ! -name 'err.*' ! -name 'status.*') |
        LC_ALL=C sort -u)
for file in $files; do
  if ! cmp -s "$work/linux/$file" "$work/windows/$file"; then
    fail "$file differs (or is missing on one side)"
  fi
done
# Paths in the output: each program's own folder and separators.
for out in "$work"/linux/out.* "$work"/linux/status.*; do
  base=$(basename "$out")
  sed "s|$work/linux/||g" "$out" > "$work/expected"
  sed -e 's|\\|/|g' -e "s|Z:$work/windows/||g" "$work/windows/$base" > "$work/actual"
  cmp -s "$work/expected" "$work/actual" || fail "$base differs: $(diff "$work/expected" "$work/actual" | head -5)"
done
grep -q $'\xc3\x9c' "$work/linux/out.2" || fail "the recording list holds no UTF-8 name"
cmp -s "$work/linux/slots.Mem" "$work/linux/again.Mem" || fail "the slots did not come back as written"
[ "$(cat "$work/windows/status.11")" = 2 ] || fail "a usage error is not status 2"
[ "$(cat "$work/windows/status.12")" = 3 ] || fail "no device is not status 3"
count=$(echo "$files" | wc -w)
if [ "$failures" -gt 0 ]; then
  echo "same_output: $failures differences" >&2
  exit 1
fi
echo "same_output: $count files and 12 commands' output and status the same from Linux and Windows"
