#!/usr/bin/env bash
# The real summary and error dialogs of setup.exe, on a virtual display of this test's
# own: `dialog_test.sh CASE BIN`, CASE being InstallSuccess, InstallFatal or Uninstall.
# The box is found by its window title, its text is read from Wine's msgbox trace, and
# it is dismissed with the Enter key; setup.exe must end only then, with its status.
#
# A Wine prefix has one desktop process, started by the first program that needs it and
# on that program's display. So this test runs alone (RUN_SERIAL), waits for a desktop
# left by earlier tests (which run without a display) to end, and ends its own by ending
# the display, so that the tests after it are back to having none.
set -euo pipefail
CASE=$1
BIN=$2
source "$(dirname "$0")/../../support/wine_session.sh"

case $CASE in
  InstallSuccess)
    args=()
    title="Vessik Meter — Setup"
    text='L"Setup complete!\n\nWidget is running and set to autostart.\n\nTo log in, use the \"Login in Browser\"\nmenu item from the tray icon."'
    status=0
    ;;
  InstallFatal)
    args=()
    title="Vessik Meter — Setup"
    text='L"Something went wrong.\n\nNo binaries found next to setup. Make sure setup is in the same directory as the binaries."'
    status=1
    ;;
  Uninstall)
    args=(-uninstall)
    title="Vessik Meter — Uninstall"
    text='L"Uninstall complete.\n\nAll binaries and autostart entry have been removed."'
    status=0
    ;;
  *) fail "unknown case $CASE" ;;
esac

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  fail "needs Xvfb and xdotool (Debian's xvfb and xdotool; scripts/test installs them)"
fi
sandbox_new
# The widget setup starts: one that ends at once, so no window or process outlives us.
if [ "$CASE" = InstallSuccess ]; then add_binaries meter_standin.exe; fi

wait_until "$WAIT_SECONDS" no_desktop ||
  fail "the desktop of an earlier test is still running: $(desktop_pids)"

XVFB=
DISPLAY_NAME=
end_display() {
  [ -n "$XVFB" ] || return 0
  kill "$XVFB" 2>/dev/null || true
  wait "$XVFB" 2>/dev/null || true
  # The desktop on this display ends with it; the next test must not meet it.
  wait_until "$WAIT_SECONDS" no_desktop "$DISPLAY_NAME" ||
    echo "the desktop on $DISPLAY_NAME is still running: $(desktop_pids "$DISPLAY_NAME")" >&2
}
END_HOOKS+=(end_display)

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$SB/display" >"$SB/xvfb.log" 2>&1 &
XVFB=$!
display_ready() { [ -s "$SB/display" ]; }
wait_until "$WAIT_SECONDS" display_ready || fail "Xvfb did not start: $(cat "$SB/xvfb.log")"
DISPLAY_NAME=:$(tr -d '\n' <"$SB/display")

DISPLAY=$DISPLAY_NAME WINEDEBUG=-all,trace+msgbox \
  wine cmd /c "$SBW\\run.bat" ${args[@]+"${args[@]}"} </dev/null >"$SB/out" 2>"$SB/err" &
SETUP=$!
running() { kill -0 "$SETUP" 2>/dev/null; }

# The box is the only window with a name that shows on this display.
shown() {
  ! running && return 0
  WINDOWS=$(DISPLAY=$DISPLAY_NAME xdotool search --onlyvisible --name '.' 2>/dev/null || true)
  [ -n "$WINDOWS" ]
}
wait_until "$WAIT_SECONDS" shown || fail "no dialog within ${WAIT_SECONDS} s: $(cat "$SB/err")"
# Which desktops there are then, and on which display, tells why a box could not show.
desktops() {
  local p
  for p in $(desktop_pids); do
    echo "$p on $({ tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep '^DISPLAY=' || echo 'no display')"
  done
}
running || fail "setup.exe ended without showing a dialog (desktops: $(desktops)): $(cat "$SB/out" "$SB/err")"
[ "$(echo "$WINDOWS" | wc -l)" = 1 ] || fail "more than one window shows: $WINDOWS"
got_title=$(DISPLAY=$DISPLAY_NAME xdotool getwindowname "$WINDOWS")
[ "$got_title" = "$title" ] || fail "window title '$got_title', expected '$title'"
# The search by that exact title finds the box as well.
found=$(DISPLAY=$DISPLAY_NAME xdotool search --onlyvisible --name "^${title}\$" || true)
[ "$found" = "$WINDOWS" ] || fail "xdotool search --name '^$title\$' found '$found'"

texts=$(sed -n 's/^.*trace:msgbox:MSGBOX_OnInit //p' "$SB/err")
[ "$texts" = "$text" ] || fail "dialog text $texts, expected $text"

DISPLAY=$DISPLAY_NAME xdotool windowfocus --sync "$WINDOWS" key Return
ended() { ! running; }
wait_until "$WAIT_SECONDS" ended || fail "setup.exe did not end after Enter on its dialog"
set +e
wait "$SETUP"
got_status=$?
set -e
[ "$got_status" = "$status" ] || fail "exit status $got_status, expected $status"
echo "ok: '$got_title' with $texts, dismissed with Enter, exit status $got_status"
