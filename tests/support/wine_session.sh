# shellcheck shell=bash
# Shared by the bash tests that drive the real setup.exe from the Linux side (the dialog on
# a virtual display, the console on a pseudo-terminal): a sandbox profile of their own in
# the prefix the other tests use, bounded waits, and the end of every process they start.
# Source it after `set -euo pipefail`, with BIN set to the folder of the built programs.

: "${WINEPREFIX:?WINEPREFIX must name the prefix of the other tests (scripts/lib.sh sets it)}"
export WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
unset DISPLAY

# The bound of every wait: well above the 10 s that Wine may take to bring up a desktop.
WAIT_SECONDS=60

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs the command until it succeeds or `seconds` pass; the status says which.
wait_until() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# The ids of the live processes whose command line contains text (case ignored). A zombie
# has an empty command line, so it is not among them.
pids_with() {
  local files
  files=$(grep -laiF -- "$1" /proc/[0-9]*/cmdline 2>/dev/null) || true
  local f
  for f in $files; do
    f=${f#/proc/}
    echo "${f%/cmdline}"
  done
}

# Whether the process has the variable with exactly that value.
has_env() { { tr '\0' '\n' <"/proc/$1/environ"; } 2>/dev/null | grep -qxF -- "$2"; }

# The live desktop processes (explorer.exe /desktop) of our prefix, optionally only those
# on the given X display.
desktop_pids() {
  local display=${1:-} p
  for p in $(pids_with 'explorer.exe'); do
    { tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null | grep -qF 'explorer.exe /desktop' || continue
    has_env "$p" "WINEPREFIX=$WINEPREFIX" || continue
    [ -z "$display" ] || has_env "$p" "DISPLAY=$display" || continue
    echo "$p"
  done
}
no_desktop() { [ -z "$(desktop_pids "$@")" ]; }

# Ends, by id, every process started from the sandbox, and waits for them to go.
kill_sandbox_processes() {
  [ -n "${SBW:-}" ] || return 0
  local pids
  pids=$(pids_with "$SBW")
  [ -n "$pids" ] || return 0
  kill -KILL $pids 2>/dev/null || true
  wait_until 10 sandbox_processes_gone || echo "processes of $SBW still alive: $pids" >&2
}
sandbox_processes_gone() { [ -z "$(pids_with "$SBW")" ]; }

# A fresh profile with setup.exe in SB/src and the PowerShell stand-in in SB/tools, the
# only folder on PATH; SBW is the Windows form of SB. SB/run.bat runs setup.exe with its
# arguments in that profile (Wine takes LOCALAPPDATA, APPDATA, USERPROFILE and PATH from
# the prefix, so they are set on the Windows side). The stand-ins log to SB/standin.log.
sandbox_new() {
  SB=$(mktemp -d "${TMPDIR:-/tmp}/vessik-sh-XXXXXX")
  mkdir -p "$SB/src" "$SB/work" "$SB/tools" "$SB/temp" "$SB/profile/AppData/Local" \
    "$SB/profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup"
  cp "$BIN/setup.exe" "$SB/src/setup.exe"
  cp "$BIN/powershell_standin.exe" "$SB/tools/powershell.exe"
  # To a file: a Wine process that lingers may hold a pipe open.
  winepath -w "$SB" </dev/null >"$SB/winpath" 2>/dev/null
  SBW=$(tr -d '\r\n' <"$SB/winpath")
  case $SBW in ?:\\*) ;; *) fail "winepath gave '$SBW' for $SB" ;; esac
  INST=$SB/profile/AppData/Local/vessik-meter
  INSTW=$SBW\\profile\\AppData\\Local\\vessik-meter
  SHORTCUT="$SB/profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup/Vessik Widget.lnk"
  write_run_bat
  trap sandbox_end EXIT
}

# SB/run.bat; each argument is one more line before setup.exe runs ("set NAME=VALUE").
# RUN_PROGRAM, when set, is the Windows path of the program run instead of SB/src/setup.exe.
write_run_bat() {
  {
    echo "@echo off"
    echo "set LOCALAPPDATA=$SBW\\profile\\AppData\\Local"
    echo "set APPDATA=$SBW\\profile\\AppData\\Roaming"
    echo "set USERPROFILE=$SBW\\profile"
    echo "set PATH=$SBW\\tools"
    echo "set VESSIK_METER_CONFIG="
    echo "set CLAUDE_CONFIG_DIR="
    echo "set VESSIK_STANDIN_LOG=$SBW\\standin.log"
    echo "set TMP=$SBW\\temp"
    echo "set TEMP=$SBW\\temp"
    local line
    for line in "$@"; do echo "$line"; done
    echo "cd /d $SBW\\work"
    echo "${RUN_PROGRAM:-$SBW\\src\\setup.exe} %*"
  } | sed 's/$/\r/' >"$SB/run.bat"
}

# Extra work for the end of a test (a display, a terminal), run before the sandbox goes.
END_HOOKS=()
sandbox_end() {
  local status=$? hook
  for hook in ${END_HOOKS[@]+"${END_HOOKS[@]}"}; do "$hook" || true; done
  kill_sandbox_processes
  rm -rf "$SB"
  exit $status
}

# The add-on's two programs next to setup.exe: the stand-ins, by default the widget that
# runs until it is killed.
add_binaries() {
  cp "$BIN/${1:-widget_standin.exe}" "$SB/src/vessik-widget.exe"
  cp "$BIN/meter_standin.exe" "$SB/src/vessik-meter.exe"
}

# A widget stand-in copied to SB/profile/.../vessik-meter and started from there, so that
# it holds its binary as a running widget does; returns once it runs.
start_installed_widget() {
  mkdir -p "$INST"
  cp "$BIN/widget_standin.exe" "$INST/vessik-widget.exe"
  (VESSIK_STANDIN_LOG="$SBW\\standin.log" wine "$INSTW\\vessik-widget.exe" </dev/null >/dev/null 2>&1 &)
  widget_runs() { grep -qs "widget started" "$SB/standin.log"; }
  wait_until "$WAIT_SECONDS" widget_runs || fail "the installed widget did not start"
}

# Whether the lines appear in the file in this order, each whole, or as the start of a
# line where it ends in "*"; says which one is missing.
expect_lines() {
  local file=$1
  shift
  printf '%s\n' "$@" >"$SB/expected"
  awk 'NR == FNR { want[++n] = $0; next }
       i < n {
         w = want[i + 1]
         if (w ~ /\*$/) { w = substr(w, 1, length(w) - 1); ok = substr($0, 1, length(w)) == w }
         else ok = $0 == w
         if (ok) i++
       }
       END { if (i < n) { print "missing, in this order: \"" want[i + 1] "\"" >"/dev/stderr"; exit 1 } }' \
    "$SB/expected" "$file"
}
