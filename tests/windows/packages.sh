#!/usr/bin/env bash
# The Windows packages under Wine, with no DLL path of the build's: the zip unpacked and its
# viv71.exe run; the installer run silently, the installed program run against the simulator
# (zaqsim.exe, the simulator built for Windows): a command, its window (given a display), and
# Ctrl-C during a copy; then
# the uninstaller run silently, and nothing of the installation left.
# Run inside the private network namespace, with WINEPREFIX set and Wine started.
#   packages.sh ZIP SETUP ZAQSIM_EXE VERSION
set -euo pipefail
zip_file=$1
setup=$2
zaqsim=$3
version=$4
work=$(mktemp -d)
sim_pid=
trap '[ -n "$sim_pid" ] && kill -INT "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT
# The packages carry their own DLLs: only the simulator, which is not packaged, gets the build's.
sim_dll_path=${WINEPATH:-}
unset WINEPATH
failures=0
fail() {
  echo "packages: $*" >&2
  failures=$((failures + 1))
}
# A Windows folder of the prefix as a Unix path.
unix_folder() { winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')" 2>/dev/null; }

# The portable folder.
unzip -q "$zip_file" -d "$work/zip"
portable="$work/zip/$(basename "$zip_file" .zip)"
out=$(wine "$portable/viv71.exe" --version 2>/dev/null) || fail "viv71.exe --version from the zip failed"
[ "$out" = "viv71 $version" ] || fail "viv71.exe --version from the zip printed '$out'"

# The installer, for the current user.
wine "$setup" /S 2>/dev/null
wineserver -w
installed="$(unix_folder LOCALAPPDATA)/Programs/VIV71"
shortcut="$(unix_folder APPDATA)/Microsoft/Windows/Start Menu/Programs/VIV71.lnk"
[ -f "$installed/viv71.exe" ] || fail "no viv71.exe in $installed"
[ -f "$shortcut" ] || fail "no Start-menu entry"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VIV71' /v DisplayVersion \
  2>/dev/null | grep -q "$version" || fail "no entry under Apps"

# The installed program against the Windows simulator, on loopback only.
WINEPATH=$sim_dll_path wine "$zaqsim" --port 0 > "$work/sim.log" 2>/dev/null &
sim_pid=$!
port=
for _ in $(seq 150); do
  port=$(tr -d '\r' < "$work/sim.log" | sed -n 's/^zaqsim listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p')
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  fail "zaqsim.exe did not start"
else
  out=$(wine "$installed/viv71.exe" --device "127.0.0.1:$port" info 2>/dev/null) || true
  [ "$out" = "LAN V03; ZAQ0010 V109" ] || fail "the installed program's info printed '$out'"
  mkdir -p "$work/copy"
  (cd "$work/copy" && wine "$installed/viv71.exe" --device "127.0.0.1:$port" --quiet \
     copy --all 2>/dev/null) > "$work/copied" || fail "the installed program's copy --all failed"
  [ "$(ls "$work/copy" | wc -l)" = 4 ] || fail "copy --all wrote $(ls "$work/copy" | tr '\n' ' ')"
  # The window (Windows' own platform, on the display Wine was given): it connects and
  # synchronises, which ends with the identification request.
  if [ -n "${DISPLAY:-}" ]; then
    before=$(grep -c '^command 1 byte: 12' "$work/sim.log" || true)
    # -platform: the prefix's environment names the tests' offscreen platform, which the
    # package does not carry.
    wine "$installed/viv71.exe" -platform windows --device "127.0.0.1:$port" \
      > "$work/window.log" 2>&1 &
    window_pid=$!
    synchronised=false
    # Wine's first window in a new prefix takes a while.
    for _ in $(seq 300); do
      if [ "$(grep -c '^command 1 byte: 12' "$work/sim.log" || true)" -gt "$before" ]; then
        synchronised=true
        break
      fi
      sleep 0.1
    done
    $synchronised || fail "the installed program's window did not synchronise: $(grep -av 'Read access' "$work/window.log" | tail -3)"
    kill -0 "$window_pid" 2>/dev/null || fail "the installed program's window did not stay open"
    kill "$window_pid" 2>/dev/null || true
    wait "$window_pid" 2>/dev/null || true
  else
    echo "packages: no display for Wine: the window's start is not tried"
  fi
  kill -INT "$sim_pid"
  wait "$sim_pid" || true
  sim_pid=
fi

# Ctrl-C during a copy (Wine hands SIGINT to a console program as Ctrl-C): status 130 and no
# file, whole or partial. The simulator answers slowly so that the copy is still under way.
WINEPATH=$sim_dll_path wine "$zaqsim" --port 0 --latency-us 20000 > "$work/slow.log" 2>/dev/null &
sim_pid=$!
port=
for _ in $(seq 150); do
  port=$(tr -d '\r' < "$work/slow.log" | sed -n 's/^zaqsim listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p')
  [ -n "$port" ] && break
  sleep 0.1
done
mkdir -p "$work/interrupted"
(cd "$work/interrupted" &&
   exec wine "$installed/viv71.exe" --device "127.0.0.1:$port" --quiet copy 0 2>/dev/null) &
copy_pid=$!
for _ in $(seq 100); do
  [ -n "$(ls -A "$work/interrupted")" ] && break  # the temporary file: the copy is under way
  sleep 0.1
done
[ -n "$(ls -A "$work/interrupted")" ] || fail "the slow copy wrote nothing to interrupt"
kill -INT "$copy_pid"
status=0
wait "$copy_pid" || status=$?
[ "$status" = 130 ] || fail "Ctrl-C ended the copy with status $status"
[ -z "$(ls -A "$work/interrupted")" ] || fail "Ctrl-C left $(ls -A "$work/interrupted")"
kill -INT "$sim_pid"
wait "$sim_pid" || true
sim_pid=

wine "$installed/uninstall.exe" /S 2>/dev/null
# The uninstaller runs from a copy of itself in the temporary folder: wait for it.
wineserver -w
[ ! -e "$installed" ] || fail "the uninstaller left $(find "$installed" | head -5 | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the uninstaller left the Start-menu entry"
if wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VIV71' >/dev/null 2>&1; then
  fail "the uninstaller left its entry under Apps"
fi
if [ "$failures" -gt 0 ]; then
  echo "packages: $failures failures" >&2
  exit 1
fi
echo "packages: zip, installer, installed program and uninstaller work under Wine"
