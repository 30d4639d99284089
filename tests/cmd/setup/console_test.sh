#!/usr/bin/env bash
# setup.exe on a real console: `console_test.sh CASE BIN` runs it in tmux, on a
# pseudo-terminal, where Wine gives it a console of its own (its conhost reads and writes
# the terminal), so the program's console path is the one that reads the answers. The test
# waits for each prompt to show before it types, then checks the screen and the files.
#
#   InstallBusyThenCtrlZ   a running widget holds its binary: the BUSY prompt (with its
#                          em dash), Enter, then Ctrl+Z for autostart, which is end of
#                          input and so yes (a line that ended before its line feed would
#                          leave that for the next line, ahead of the Ctrl+Z)
#   InstallNo              "n" for autostart
#   InstallNoOnARawConsole the same, started by a program that left the console raw (no
#                          line input, echo or processed input): "n" still shows, Enter
#                          still ends the answer, and the raw mode is back afterwards
#   InstallNoOnAVirtualTerminalConsole
#                          the same on a console left with virtual-terminal input on, which
#                          would put keys' escape sequences into an answer: off while setup
#                          reads, on again afterwards
#   UninstallCtrlZThenYes  Ctrl+Z at the BUSY prompt, then "y" and a no-break space for
#                          deleting the configuration folder
#   QuietInstall           -quiet on a console: nothing is asked, autostart is enabled
#   UninstallFromTheKeptCopyYes
#                          the uninstall run from the copy an install keeps, "y" for the
#                          configuration folder (the install folder): the copy, the folder
#                          and the removal helper's copy in the temporary folder all go
#
# A terminal's suspend character is Ctrl+Z, which the terminal would take for itself; it
# is turned off, so that the key reaches the console as it does on Windows.
set -euo pipefail
CASE=$1
BIN=$2
source "$(dirname "$0")/../../support/wine_session.sh"

command -v tmux >/dev/null || fail "needs tmux (scripts/test installs it)"
sandbox_new
TMUX_SOCKET=$SB/tmux.socket
printf 'set -g remain-on-exit on\nset -g history-limit 10000\n' >"$SB/tmux.conf"
term() { tmux -u -S "$TMUX_SOCKET" -f "$SB/tmux.conf" "$@"; }

# The console host that still runs goes with the terminal; it would otherwise keep the
# prefix's desktop alive. Programs of the sandbox go at the end anyway. It is known by the
# variable that start_setup puts into the pane, which Wine hands on to it, and not by the
# terminal: the system gives a terminal's number to the next session (another test's, of
# this tree or another) once ours lets go of it, and a host found by that number could be
# the other test's, which would lose its console before its first question showed.
end_terminal() {
  local p pids=
  for p in $(pgrep -x conhost.exe); do
    if has_env "$p" "VESSIK_TERMINAL=$SB"; then pids="$pids $p"; fi
  done
  [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
  term kill-server 2>/dev/null || true
}
END_HOOKS+=(end_terminal)

# Runs setup.exe with the arguments on a 200 x 50 terminal. The pane's shell writes how
# the program ended into SB/status (whole, by a rename): tmux cannot be asked for it. When
# the terminal closes before the program's end is reported, tmux (Debian's, built with
# libutempter) has SIGCHLD at its default for the moment it runs the utmp helper for the
# closed terminal, so the end of the pane's program is discarded and never reaped, and
# #{pane_dead_status} stays empty for good.
start_setup() {
  term new-session -d -s setup -x 200 -y 50 \
    "stty susp undef; env LANG=C.UTF-8 WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all \
     WINEDLLOVERRIDES='$WINEDLLOVERRIDES' VESSIK_TERMINAL='$SB' wine cmd /c '$SBW\\run.bat' $*; \
     echo \$? >'$SB/status.new' && mv '$SB/status.new' '$SB/status'"
}

# The whole screen and its history, wrapped lines joined, into SB/screen.
screen() { term capture-pane -p -J -S - -t setup >"$SB/screen"; }
shows() { screen && grep -qF -- "$1" "$SB/screen"; }
wait_for() {
  wait_until "$WAIT_SECONDS" shows "$1" || { cat "$SB/screen" >&2; fail "'$1' did not show"; }
}
# Types the text, then Enter.
answer() {
  [ -z "$1" ] || term send-keys -t setup -l "$1"
  term send-keys -t setup Enter
}
ctrl_z() { term send-keys -t setup C-z Enter; }

# How the pane's program ended: its exit status as the shell saw it (128 + N for signal
# N). The end is once the status is written and the terminal has closed (pane_dead), so
# that all the program wrote has reached the screen.
outcome() { cat "$SB/status"; }
ended() {
  [ -s "$SB/status" ] && [ "$(term display-message -p -t setup '#{pane_dead}')" = 1 ]
}
finish() {
  wait_until "$WAIT_SECONDS" ended || { screen; cat "$SB/screen" >&2; fail "setup.exe did not end"; }
  STATUS=$(outcome)
  screen
  echo "--- screen:"
  sed -n '/^vessik-meter /,$p' "$SB/screen"
  # Only setup speaks on its console: a line of Wine's own there would read as setup's.
  ! grep -n '^wine: ' "$SB/screen" >&2 || fail "Wine wrote on the console"
}

BUSY="  BUSY  vessik-widget.exe — please close the widget and press Enter to retry:"
AUTOSTART="Enable autostart for vessik-widget? [Y/n]"

case $CASE in
  InstallBusyThenCtrlZ)
    add_binaries
    start_installed_widget
    start_setup
    wait_for "$BUSY"
    answer ""
    wait_for "$AUTOSTART"
    ctrl_z
    finish
    expect_lines "$SB/screen" \
      "vessik-meter setup" \
      "Install directory: $INSTW" \
      "Installing binaries..." \
      "$BUSY" \
      "  FAIL  vessik-widget.exe: open $INSTW\\vessik-widget.exe: *" \
      "  OK    vessik-meter.exe" \
      "$AUTOSTART ^Z" \
      "  Autostart enabled." \
      "  Claude Code statusline configured." \
      "Installation complete!"
    [ -e "$SHORTCUT" ] || fail "no shortcut after Ctrl+Z, which answers yes"
    ;;
  InstallNo)
    add_binaries
    start_setup
    wait_for "$AUTOSTART"
    answer n
    finish
    expect_lines "$SB/screen" \
      "  OK    vessik-widget.exe" \
      "  OK    vessik-meter.exe" \
      "$AUTOSTART n" \
      "  Claude Code statusline configured." \
      "Installation complete!"
    ! grep -qF "Autostart enabled." "$SB/screen" || fail "autostart was enabled after \"n\""
    [ ! -e "$SHORTCUT" ] || fail "a shortcut was made after \"n\""
    ;;
  InstallNoOnARawConsole | InstallNoOnAVirtualTerminalConsole)
    # Raw: nothing. Virtual-terminal input (0x200) with line input, echo and processed input.
    mode=0
    [ "$CASE" = InstallNoOnARawConsole ] || mode=$((0x200 | 7))
    add_binaries
    cp "$BIN/raw_console_standin.exe" "$SB/src/"
    RUN_PROGRAM="$SBW\\src\\raw_console_standin.exe $SBW\\src\\setup.exe" \
      write_run_bat "set VESSIK_STANDIN_CONSOLE_MODE=$mode"
    start_setup
    wait_for "$AUTOSTART"
    answer n
    finish
    expect_lines "$SB/screen" \
      "  OK    vessik-meter.exe" \
      "$AUTOSTART n" \
      "  Claude Code statusline configured." \
      "Installation complete!"
    [ ! -e "$SHORTCUT" ] || fail "a shortcut was made after \"n\""
    # While setup read the answer: line input, echo and processed input, and nothing else.
    grep -qxF "raw console: mode while the child ran 7" "$SB/standin.log" ||
      fail "the console was not in line mode for the answer: $(grep 'raw console' "$SB/standin.log")"
    grep -qxF "raw console: mode after the child $mode" "$SB/standin.log" ||
      fail "the console mode was not given back: $(grep 'raw console' "$SB/standin.log")"
    ;;
  UninstallCtrlZThenYes)
    start_installed_widget
    cp "$BIN/meter_standin.exe" "$INST/vessik-meter.exe"
    mkdir -p "$SB/cfg"
    echo key >"$SB/cfg/session-key"
    write_run_bat "set VESSIK_METER_CONFIG=$SBW\\cfg"
    start_setup -uninstall
    wait_for "$BUSY"
    ctrl_z
    question="Also delete config directory ($SBW\\cfg)? [y/N]"
    wait_for "$question"
    answer $'y\xC2\xA0'
    finish
    expect_lines "$SB/screen" \
      "vessik-meter uninstall" \
      "Removing binaries..." \
      "$BUSY ^Z" \
      "  FAIL  vessik-widget.exe: remove $INSTW\\vessik-widget.exe: *" \
      "  Removed vessik-meter.exe" \
      "$question y*" \
      "  Config directory removed." \
      "Uninstall complete."
    [ ! -e "$SB/cfg" ] || fail "the configuration folder is still there after \"y\""
    [ -e "$INST/vessik-widget.exe" ] || fail "the held widget binary is gone"
    ;;
  QuietInstall)
    add_binaries
    start_setup -quiet
    finish
    expect_lines "$SB/screen" \
      "vessik-meter setup" \
      "Installing binaries..." \
      "  OK    vessik-widget.exe" \
      "  OK    vessik-meter.exe" \
      "  Autostart enabled." \
      "  Claude Code statusline configured." \
      "  Uninstall entry added." \
      "Installation complete!"
    ! grep -qF "[Y/n]" "$SB/screen" || fail "a quiet install asked"
    [ -e "$SHORTCUT" ] || fail "no shortcut after a quiet install, whose default is autostart"
    ;;
  UninstallFromTheKeptCopyYes)
    # The meter stand-in in the widget's place: nothing keeps running to hold a file.
    add_binaries meter_standin.exe
    wine cmd /c "$SBW\\run.bat" -quiet </dev/null >"$SB/install.out" 2>&1 ||
      fail "the install ended with status $?: $(cat "$SB/install.out")"
    [ -f "$INST/vessik-meter-setup.exe" ] || fail "the install kept no copy of setup"
    RUN_PROGRAM="$INSTW\\vessik-meter-setup.exe" write_run_bat
    start_setup -uninstall
    question="Also delete config directory ($INSTW)? [y/N]"
    wait_for "$question"
    answer y
    finish
    expect_lines "$SB/screen" \
      "vessik-meter uninstall" \
      "Removing binaries..." \
      "  Removed vessik-widget.exe" \
      "  Removed vessik-meter.exe" \
      "  Removed vessik-meter-setup.exe" \
      "Removing uninstall entry..." \
      "  Uninstall entry removed." \
      "$question y" \
      "  Config directory removed." \
      "Uninstall complete."
    # The kept copy goes right after the uninstaller ends, with the folder, and the helper's
    # own copy in the temporary folder with the helper.
    nothing_left() { [ ! -e "$INST" ] && [ -z "$(ls -A "$SB/temp")" ]; }
    wait_until "$WAIT_SECONDS" nothing_left ||
      fail "left behind: $(ls -A "$INST" 2>/dev/null) / temp: $(ls -A "$SB/temp")"
    ;;
  *) fail "unknown case $CASE" ;;
esac
[ "$STATUS" = 0 ] || fail "exit status $STATUS"
echo "ok: $CASE"
