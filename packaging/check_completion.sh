#!/usr/bin/env bash
# The bash completion in a plain bash (no bash-completion package): what <Tab> offers.
# Usage: check_completion.sh COMPLETION_FILE
set -u
completion=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch a.ZQP b.zqp c.Zqp d.BIN e.bin f.Bin notes.txt shot.png slots.Mem
mkdir sub
failed=0

# offers LINE EXPECTED...: the sorted offers for the line with the cursor at its end.
offers() {
  local line=$1
  shift
  local got expected
  got=$(env -i PATH="$PATH" bash --norc --noprofile -c '
    source "$1" || exit 9
    COMP_LINE=$2 COMP_POINT=${#2} COMP_WORDBREAKS=$'"'"'"\x27><=;|&(: \t\n'"'"'
    _viv71
    printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$completion" "$line" 2>&1)
  expected=$(printf '%s\n' "$@" | sort)
  if [[ $got != "$expected" ]]; then
    echo "FAIL: '$line' offers [$(echo $got)], expected [$(echo $expected)]"
    failed=1
  fi
}

offers "viv71 rec" recordings
offers "viv71 --device 127.0.0.1:5555 rec" recordings
offers "viv71 --device 127.0.0.1:5555 --quiet fl" flash
offers "viv71 --device 127.0.0.1:" ""
offers "viv71 --device 127.0.0.1:5555 flash " a.ZQP b.zqp sub
offers "viv71 flash --lan " d.BIN e.bin sub
offers "viv71 flash --yes --lan --" --lan --yes --help
offers "viv71 screenshot s" shot.png sub
offers "viv71 slots " read write clear
offers "viv71 slots write " slots.Mem sub
offers "viv71 copy --name-by " row name
offers "viv71 copy --no" --no-clobber
offers "viv71 recordings --j" --json
offers "viv71 help sl" slots
exit $failed
