#!/usr/bin/env bash
# setup.exe with a real console: Wine turns the pseudo-terminal that script(1) gives it into
# one, so the questions are asked and read as a user at the keyboard meets them.
#   console_script_test.sh CASE BIN_DIR SCRATCH_DIR
# CASE is quiet-install or kept-copy-yes. Wine only takes LOCALAPPDATA, APPDATA,
# USERPROFILE, PATH and TEMP from the Windows side, so each run goes through a batch file.
set -euo pipefail
case_name=$1
bin=$2
box=$3/console-$case_name
rm -rf "$box"
mkdir -p "$box/src" "$box/tools" "$box/temp" "$box/profile/AppData/Local" \
  "$box/profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup"
cp "$bin/setup.exe" "$box/src/setup.exe"
# The meter alone: no widget runs afterwards to hold a file.
cp "$bin/meter_standin.exe" "$box/src/vessik-meter.exe"
cp "$bin/powershell_standin.exe" "$box/tools/powershell.exe"

win() { winepath -w "$1" 2>/dev/null; }
inst=$box/profile/AppData/Local/vessik-meter
shortcut="$box/profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup/Vessik Widget.lnk"

# launcher NAME PROGRAM: a batch file that runs PROGRAM in the sandbox with its arguments.
launcher() {
  {
    echo "@echo off"
    echo "set LOCALAPPDATA=$(win "$box/profile/AppData/Local")"
    echo "set APPDATA=$(win "$box/profile/AppData/Roaming")"
    echo "set USERPROFILE=$(win "$box/profile")"
    echo "set TMP=$(win "$box/temp")"
    echo "set TEMP=$(win "$box/temp")"
    echo "set VESSIK_STANDIN_LOG=$(win "$box/standin.log")"
    echo "set PATH=$(win "$box/tools")"
    echo "\"$(win "$2")\" %*"
  } | sed 's/$/\r/' >"$box/$1.bat"
}
launcher setup "$box/src/setup.exe"
launcher kept "$inst/vessik-meter-setup.exe"

# Waits up to 60 s of wall time for a condition, well above Wine's 10 s desktop stall.
wait_for() {
  local end=$((SECONDS + 60))
  until eval "$1"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

# on_console PROMPT KEYS BATCH ARGS...: runs the batch file on a pseudo-terminal and types
# KEYS once PROMPT (an extended regular expression; empty for none) shows, as a user does:
# Wine sets the terminal up only when it starts, and takes an Enter as a carriage return
# then. The transcript goes to $box/out, terminal control sequences removed; the status is
# the run's.
on_console() {
  local prompt=$1 keys=$2 bat=$3
  shift 3
  rm -f "$box/keys" "$box/raw"
  mkfifo "$box/keys"
  # Wide enough that no line wraps.
  timeout 120 script -qfec "stty cols 1000; wine cmd /c '$(win "$box/$bat.bat")' $*" /dev/null \
    <"$box/keys" >"$box/raw" &
  local pid=$!
  exec 3>"$box/keys"
  if [ -n "$prompt" ] && wait_for 'grep -qE "$prompt" "$box/raw"'; then
    printf '%s' "$keys" >&3
  fi
  exec 3>&-
  local status=0
  wait $pid || status=$?
  sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r//g' "$box/raw" >"$box/out"
  return $status
}

fail() {
  echo "FAIL: $*"
  echo "--- transcript:"
  cat "$box/out"
  exit 1
}

case $case_name in
quiet-install)
  # The console is real: without -quiet the question is asked and a typed n is taken.
  on_console 'autostart.*\[Y/n\]' $'n\r' setup || fail "install ended with status $?"
  grep -q 'Enable autostart for vessik-widget? \[Y/n\]' "$box/out" || fail "no question on the console"
  [ ! -e "$shortcut" ] || fail "the answer n was not taken"
  # With -quiet nothing is asked and the default (autostart) holds.
  on_console '' '' setup -quiet || fail "quiet install ended with status $?"
  ! grep -q '\[Y/n\]' "$box/out" || fail "a quiet install asked"
  grep -q '  Uninstall entry added.' "$box/out" || fail "no uninstall entry line"
  [ -e "$shortcut" ] || fail "no shortcut after a quiet install"
  ;;
kept-copy-yes)
  on_console '' '' setup -quiet || fail "install ended with status $?"
  [ -f "$inst/vessik-meter-setup.exe" ] || fail "no kept copy"
  # From the kept copy, answering yes to deleting the configuration (the install folder).
  on_console 'config directory.*\[y/N\]' $'y\r' kept -uninstall ||
    fail "uninstall ended with status $?"
  grep -q '  Removed vessik-meter-setup.exe' "$box/out" || fail "no removal line"
  grep -q 'Also delete config directory (.*)? \[y/N\]' "$box/out" || fail "no question"
  grep -q '  Config directory removed.' "$box/out" || fail "configuration not removed"
  wait_for '[ ! -e "$inst" ] && [ -z "$(ls -A "$box/temp")" ]' ||
    fail "left behind: $(ls -A "$inst" 2>/dev/null) / temp: $(ls -A "$box/temp")"
  ;;
*)
  echo "unknown case $case_name"
  exit 2
  ;;
esac
rm -rf "$box"
echo "passed: $case_name"
