#!/usr/bin/env bash
# scripts/release run for real, with the stand-ins as the add-on's two programs, into a
# folder of the test build (VESSIK_RELEASE_BUILD, kept, so that later runs are incremental):
#
#   release_test.sh Release ROOT BIN OUT
#       an unsigned release of the project's version with --id and --license and the other
#       defaults; then the failures, each of which must leave every release as it was (those
#       that need no build end before building); then a signed release of another version
#       with the other options, made twice, the second time with only a program changed, in
#       a folder of its own beside the first. Each is read back (check_release.py: files,
#       hashes, header checksum, winget's schemas, values). The signature is verified
#       against the throwaway certificate; the signed installer runs under Wine with the
#       manifest's silent switch and installs the programs it carries, its kept copy byte
#       for byte the signed file; its usage lists the manifest's switches, and while another
#       setup runs it ends with the manifest's return code.
#   release_test.sh InstalledEntry ROOT BIN OUT
#       (alone: the Installed-apps entry is the user's) the signed release's installer run
#       quiet writes the entry the manifest names, with its DisplayName and DisplayVersion.
#   release_test.sh Upgrade ROOT BIN OUT
#       (alone, after InstalledEntry) what a package manager's upgrade does: A, released
#       without --version right after the signed release (so the project's version again,
#       the signed release left as it was), installed quietly; then B, whose widget differs,
#       quietly over it while A's widget runs; B's programs, kept copy and version, one
#       entry, the widget stopped and started again; then the uninstall from the kept copy
#       removes it all.
set -euo pipefail
CASE=$1
ROOT=$2
BIN=$3
export VESSIK_RELEASE_BUILD=$4
source "$ROOT/tests/support/wine_session.sh"

RELEASES=$VESSIK_RELEASE_BUILD/release
# The version the project gives, the one the signed release is made with, and that folder.
PROJECT_VERSION=$(sed -n 's/^project(vessik_setup VERSION \([0-9.]*\) .*/\1/p' "$ROOT/CMakeLists.txt")
[ -n "$PROJECT_VERSION" ] || fail "no project version in CMakeLists.txt"
SIGNED_VERSION=2.3.4.65535
RELEASE=$RELEASES/$SIGNED_VERSION
BUILT=$VESSIK_RELEASE_BUILD/release-tree/bin/vessik-meter-setup.exe
CHECK=(python3 "$ROOT/tests/scripts/check_release.py")

sandbox_new
W=(--widget "$BIN/widget_standin.exe")
M=(--meter "$BIN/meter_standin.exe")

manifest() { "${CHECK[@]}" get "$RELEASE" "$1"; }
installer_name() { basename "$(ls "$RELEASE"/vessik-meter-setup-*.exe)"; }

# Every file of every release, with its hash.
snapshot() { (cd "$RELEASES" && find . -type f | sort | xargs -r sha256sum); }
# A version's folder made: RELEASE names it, and the release said where it went.
made() {
  RELEASE=$RELEASES/$1
  grep -qxF "Release $1 in $RELEASE:" "$SB/release.out" || fail "no release $1 in $RELEASE"
}

# The release's installer in SB/download, run.bat set to run it.
use_installer() {
  mkdir -p "$SB/download"
  cp "$RELEASE/$(installer_name)" "$SB/download/"
  RUN_PROGRAM="$SBW\\download\\$(installer_name)"
  write_run_bat
}
# Runs it with the arguments; its output in SB/out and SB/err, the status in STATUS.
run_setup() {
  STATUS=0
  wine cmd /c "$SBW\\run.bat" "$@" </dev/null >"$SB/out" 2>"$SB/err" || STATUS=$?
  tr -d '\r' <"$SB/out" >"$SB/out.txt"
  tr -d '\r' <"$SB/err" >"$SB/err.txt"
}

release() {
  "$ROOT/scripts/release" "$@" </dev/null >"$SB/release.out" 2>"$SB/release.err"
}
release_or_fail() {
  release "$@" || { cat "$SB/release.out" "$SB/release.err"; fail "the release failed: $*"; }
  cat "$SB/release.out"
}
UNINSTALL_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# A value of the entry, as reg prints it.
entry_value() {
  wine reg query "$UNINSTALL_KEY\\$1" /v "$2" </dev/null 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 \{1,\}REG_SZ \{1,\}//p"
}

if [ "$CASE" = Upgrade ]; then
  cp "$BIN/taskkill_standin.exe" "$SB/tools/taskkill.exe"
  # A, with the stand-ins as they are and neither a version nor a publisher: the project's,
  # whatever the release made before in this tree (the signed one) was given. Its folder
  # is the one the Release case made first, with the same inputs, so the bytes are those.
  A=$PROJECT_VERSION
  [ -d "$RELEASES/$SIGNED_VERSION" ] || fail "no signed release (the Release case) in $RELEASES"
  others=$(snapshot | grep -vF " ./$A/")
  made_before=$(sha256sum <"$RELEASES/$A/vessik-meter-setup-$A.exe")
  release_or_fail "${W[@]}" "${M[@]}"
  made "$A"
  "${CHECK[@]}" check "$RELEASE" --id VessikMeter.VessikMeter --publisher "Vessik Meter" \
    --license Proprietary --version "$A" || fail "A does not read back"
  [ "$(snapshot | grep -vF " ./$A/")" = "$others" ] || fail "A's release changed another version's"
  [ "$(sha256sum <"$RELEASE/vessik-meter-setup-$A.exe")" = "$made_before" ] ||
    fail "A's installer is not the one the same inputs gave before"
  cp "$RELEASE/vessik-meter-setup-$A.exe" "$SB/"
  # B, with a widget that differs.
  B=3.0.1
  cp "$BIN/widget_standin.exe" "$SB/widget-b.exe"
  printf 'version B' >>"$SB/widget-b.exe"
  release_or_fail --widget "$SB/widget-b.exe" "${M[@]}" --version $B
  made $B
  cp "$RELEASE/vessik-meter-setup-$B.exe" "$SB/"
  read -ra silent <<<"$(manifest Silent)"

  RUN_PROGRAM="$SBW\\vessik-meter-setup-$A.exe" write_run_bat
  run_setup "${silent[@]}"
  [ "$STATUS" = 0 ] || { cat "$SB/out.txt" "$SB/err.txt"; fail "A's install ended with $STATUS"; }
  # How many widgets started from the install folder.
  started() { grep -cF " image=$INSTW\\vessik-widget.exe" "$SB/standin.log" 2>/dev/null || true; }
  a_runs() { [ "$(started)" = 1 ]; }
  wait_until "$WAIT_SECONDS" a_runs || fail "A's widget did not start: $(cat "$SB/standin.log")"
  first=$(sed -n 's/^widget started pid=\([0-9]*\) .*/\1/p' "$SB/standin.log")
  [ "$(entry_value "$(manifest ProductCode)" DisplayVersion)" = "$A" ] ||
    fail "A's DisplayVersion is '$(entry_value "$(manifest ProductCode)" DisplayVersion)', not $A"

  RUN_PROGRAM="$SBW\\vessik-meter-setup-$B.exe" write_run_bat
  run_setup "${silent[@]}"
  [ "$STATUS" = 0 ] || { cat "$SB/out.txt" "$SB/err.txt"; fail "B's install ended with $STATUS"; }
  expect_lines "$SB/out.txt" "Stopping widget..." "  OK    vessik-widget.exe" \
    "  OK    vessik-meter.exe" "  Uninstall entry added." "Installation complete!"
  cmp "$SB/widget-b.exe" "$INST/vessik-widget.exe" || fail "the widget is not B's"
  cmp "$BIN/meter_standin.exe" "$INST/vessik-meter.exe" || fail "the meter is not B's"
  cmp "$SB/vessik-meter-setup-$B.exe" "$INST/vessik-meter-setup.exe" ||
    fail "the kept copy is not B's installer"
  [ "$(entry_value "$(manifest ProductCode)" DisplayVersion)" = $B ] ||
    fail "DisplayVersion is '$(entry_value "$(manifest ProductCode)" DisplayVersion)', not $B"
  entries=$(wine reg query "$UNINSTALL_KEY" /s </dev/null 2>/dev/null | tr -d '\r' |
    grep -c "^ *DisplayName \{1,\}REG_SZ \{1,\}Vessik Meter$" || true)
  [ "$entries" = 1 ] || fail "$entries Installed-apps entries named Vessik Meter"
  grep -qx "widget stopped pid=$first" "$SB/standin.log" ||
    fail "A's widget was not stopped: $(cat "$SB/standin.log")"
  b_runs() { [ "$(started)" = 2 ]; }
  wait_until "$WAIT_SECONDS" b_runs || fail "no widget started after B's install: $(cat "$SB/standin.log")"
  echo "ok: B installed over A: its programs, kept copy and version, one entry, the widget again"

  RUN_PROGRAM="$INSTW\\vessik-meter-setup.exe" write_run_bat
  run_setup -quiet -uninstall
  [ "$STATUS" = 0 ] || { cat "$SB/out.txt" "$SB/err.txt"; fail "the uninstall ended with $STATUS"; }
  removed() {
    [ ! -e "$INST/vessik-meter-setup.exe" ] && [ ! -e "$INST/vessik-widget.exe" ] &&
      [ ! -e "$INST/vessik-meter.exe" ] && [ ! -e "$SHORTCUT" ] && [ -z "$(ls -A "$SB/temp")" ]
  }
  wait_until "$WAIT_SECONDS" removed || fail "left: $(ls -A "$INST") / temp: $(ls -A "$SB/temp")"
  [ -z "$(entry_value "$(manifest ProductCode)" DisplayName)" ] || fail "the entry is still there"
  ! grep -q statusLine "$SB/profile/.claude/settings.json" || fail "the settings entry is still there"
  echo "ok: the kept copy removed the upgraded add-on"
  exit 0
fi

if [ "$CASE" = InstalledEntry ]; then
  use_installer
  read -ra silent <<<"$(manifest Silent)"
  run_setup "${silent[@]}"
  [ "$STATUS" = 0 ] || { cat "$SB/out.txt" "$SB/err.txt"; fail "the install ended with $STATUS"; }
  for value in DisplayName DisplayVersion Publisher; do
    got=$(entry_value "$(manifest ProductCode)" "$value")
    want=$(manifest "$value")
    [ "$got" = "$want" ] || fail "the entry's $value is '$got', the manifest says '$want'"
    echo "ok: $value '$got'"
  done
  # The entry goes with the add-on, as after any test that installs.
  kept=$INST/vessik-meter-setup.exe
  RUN_PROGRAM="$INSTW\\vessik-meter-setup.exe"
  write_run_bat
  run_setup -quiet -uninstall
  [ "$STATUS" = 0 ] || fail "the uninstall from the kept copy ended with $STATUS"
  kept_gone() { [ ! -e "$kept" ]; }
  wait_until "$WAIT_SECONDS" kept_gone || fail "the kept copy is still there"
  exit 0
fi
[ "$CASE" = Release ] || fail "no such case: $CASE"

# A throwaway code-signing key, and one for servers only, both with the password "secret".
KEYS=$SB/keys
mkdir -p "$KEYS"
echo secret >"$KEYS/pass"
echo not-the-password >"$KEYS/wrong-pass"
: >"$KEYS/empty"
for kind in codeSigning serverAuth; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Vessik Release Test $kind" \
    -addext "extendedKeyUsage=$kind" -keyout "$KEYS/$kind.key" -out "$KEYS/$kind.pem" \
    </dev/null >/dev/null 2>&1 || fail "openssl could not make the $kind certificate"
  openssl pkcs12 -export -inkey "$KEYS/$kind.key" -in "$KEYS/$kind.pem" \
    -passout "file:$KEYS/pass" -out "$KEYS/$kind.pfx" </dev/null || fail "openssl pkcs12 failed"
done
openssl pkcs12 -export -nokeys -in "$KEYS/codeSigning.pem" -passout "file:$KEYS/pass" \
  -out "$KEYS/certificate-only.pfx" </dev/null || fail "openssl pkcs12 failed"

# 1. Unsigned, the publisher, the version and the address left to their defaults.
# What a release that was killed part-way leaves: the next one clears it.
mkdir -p "$VESSIK_RELEASE_BUILD/.release-Killed1/winget"
echo half >"$VESSIK_RELEASE_BUILD/.release-Killed1/winget/half.yaml"
release_or_fail "${W[@]}" "${M[@]}" --id Vessik.Release.Test --license "MIT License"
made "$PROJECT_VERSION"
! compgen -G "$VESSIK_RELEASE_BUILD/.release-*" >/dev/null ||
  fail "what a killed release left is still there: $(ls -d "$VESSIK_RELEASE_BUILD"/.release-*)"
"${CHECK[@]}" check "$RELEASE" --id Vessik.Release.Test --publisher "Vessik Meter" \
  --license "MIT License" --version "$PROJECT_VERSION" ||
  fail "the unsigned release does not read back"
cmp "$RELEASE/$(installer_name)" "$BUILT" || fail "the unsigned installer is not the one built"
grep -qx "  $(installer_name)  $(stat -c %s "$BUILT") bytes, unsigned" "$SB/release.out" ||
  fail "the release does not say it is unsigned"
grep -qx "The manifest's InstallerUrl is a placeholder: give the download address with --url." \
  "$SB/release.out" || fail "no word that the address is a placeholder"

# 2. Failures: a clear message and status, and every release as it was.
before=$(snapshot)
# fails STATUS STAGE FIRST-LINE REASON ARGUMENT...: STAGE is "early" for a failure that
# must come before any build; REASON, when not empty, is a line given by osslsigncode. A
# bad option (status 2) is followed by the usage.
fails() {
  local status=$1 stage=$2 first=$3 reason=$4 got=0
  shift 4
  release "$@" || got=$?
  [ "$got" = "$status" ] || { cat "$SB/release.err"; fail "$first: status $got, expected $status"; }
  [ "$(head -n 1 "$SB/release.err")" = "$first" ] ||
    { cat "$SB/release.err"; fail "the message is not '$first'"; }
  [ "$status" != 2 ] || grep -qxF -- "$USAGE" "$SB/release.err" ||
    { cat "$SB/release.err"; fail "$first: the usage does not follow"; }
  [ -z "$reason" ] || grep -qF -- "$reason" "$SB/release.err" ||
    { cat "$SB/release.err"; fail "osslsigncode's reason '$reason' is not given"; }
  [ "$stage" != early ] || ! grep -q "^Building" "$SB/release.out" || fail "$first: built first"
  [ "$(snapshot)" = "$before" ] || fail "$first: a release changed"
  ! compgen -G "$VESSIK_RELEASE_BUILD/.release-*" >/dev/null || fail "$first: left a folder behind"
  echo "ok: $first"
}
USAGE=$("$ROOT/scripts/release" --help | head -n 1)
SIGN=(--sign "$KEYS/codeSigning.pfx" --sign-pass-file "$KEYS/pass")
fails 1 early "release: --widget $SB/absent.exe: no such file" "" \
  --widget "$SB/absent.exe" "${M[@]}"
fails 1 early "release: --meter $KEYS: not a file" "" "${W[@]}" --meter "$KEYS"
fails 1 early "release: --widget $KEYS/pass: not a Windows program" "" \
  --widget "$KEYS/pass" "${M[@]}"
fails 1 early "release: --sign $SB/absent.pfx: no such file" "" "${W[@]}" "${M[@]}" \
  --sign "$SB/absent.pfx" --sign-pass-file "$KEYS/pass"
fails 2 early "release: unknown option: --signing" "" "${W[@]}" "${M[@]}" --signing x
# An unknown option last, and an option whose value is missing or is the next option.
fails 2 early "release: unknown option: --verbose" "" "${W[@]}" "${M[@]}" --verbose
fails 2 early "release: --meter needs a value" "" "${W[@]}" --meter
fails 2 early "release: --widget needs a value" "" --widget "${M[@]}"
fails 2 early "release: --version needs a value" "" "${W[@]}" --version "${M[@]}"
fails 2 early "release: --meter is required" "" "${W[@]}"
fails 2 early "release: --sign needs --sign-pass-file" "" "${W[@]}" "${M[@]}" --sign "$KEYS/pass"
for version in 1.2.3.4.5 65536 1.70000 01 1.02 "" 1. .1 1..2 v1 1.2-beta " 1"; do
  fails 2 early \
    "release: --version $version: not a version (one to four numbers 0-65535 joined by dots)" \
    "" "${W[@]}" "${M[@]}" --version "$version"
done
# The versions at the bounds are taken: the run goes on to the files, and ends at one missing.
for version in 0 65535 1.2 1.2.3.4 65535.65535.65535.65535 10.0.0.0; do
  fails 1 early "release: --widget $SB/absent.exe: no such file" "" \
    --widget "$SB/absent.exe" "${M[@]}" --version "$version"
done
fails 2 early "release: --id 'Vessik Meter': a package identifier is two to eight parts joined \
by dots, each of 1 to 32 characters, none of them white space or \\/:*?\"<>|" \
  "" "${W[@]}" "${M[@]}" --id "Vessik Meter"
# The key and its password, read before anything is built.
fails 1 early "release: --sign $KEYS/codeSigning.pfx: cannot read the key: wrong password \
(the first line of $KEYS/wrong-pass)" "" \
  "${W[@]}" "${M[@]}" --sign "$KEYS/codeSigning.pfx" --sign-pass-file "$KEYS/wrong-pass"
for pem in codeSigning.pem codeSigning.key; do
  fails 1 early "release: --sign $KEYS/$pem: cannot read the key: not a PKCS#12 file: convert \
a PEM pair with openssl pkcs12 -export" "" "${W[@]}" "${M[@]}" --sign "$KEYS/$pem" \
    --sign-pass-file "$KEYS/pass"
done
fails 1 early "release: --sign $KEYS/certificate-only.pfx: cannot read the key: it holds no \
private key" "" "${W[@]}" "${M[@]}" --sign "$KEYS/certificate-only.pfx" --sign-pass-file "$KEYS/pass"
fails 1 early "release: --sign-pass-file $KEYS/empty: empty (the password is its first line)" "" \
  "${W[@]}" "${M[@]}" --sign "$KEYS/codeSigning.pfx" --sign-pass-file "$KEYS/empty"
fails 2 early "release: --timestamp goes with --sign" "" "${W[@]}" "${M[@]}" \
  --timestamp http://127.0.0.1:9/
# Nothing listens on the loopback's discard port: the time-stamp is refused at once.
fails 1 late "release: signing with $KEYS/codeSigning.pfx failed:" "RFC 3161 timestamping failed" \
  "${W[@]}" "${M[@]}" "${SIGN[@]}" --timestamp http://127.0.0.1:9/
fails 1 late \
  "release: the signature made with $KEYS/serverAuth.pfx does not verify for code signing:" \
  "Unsupported Signer's certificate purpose XKU_CODE_SIGN" \
  "${W[@]}" "${M[@]}" --sign "$KEYS/serverAuth.pfx" --sign-pass-file "$KEYS/pass"

# Another release at work in the same folder: this one ends at once, and touches nothing.
exec 8>"$VESSIK_RELEASE_BUILD/release-tree/lock"
flock -n 8 || fail "could not take the release lock"
got=0
timeout 60 "$ROOT/scripts/release" "${W[@]}" "${M[@]}" </dev/null >"$SB/release.out" \
  2>"$SB/release.err" || got=$?
exec 8>&-
[ "$got" = 1 ] || { cat "$SB/release.err"; fail "a release beside another ended with $got, not 1"; }
[ "$(cat "$SB/release.err")" = "release: another release is being made in $VESSIK_RELEASE_BUILD" ] ||
  fail "a release beside another said: $(cat "$SB/release.err")"
[ "$(snapshot)" = "$before" ] || fail "a release beside another changed a release"
echo "ok: a second release at once is refused"

# The bounds of the manifests' values: the one at the bound is taken, the one past it refused,
# before anything is built.
repeat() { printf "%$1s" "" | tr ' ' "$2"; }
id128="$(repeat 32 a).$(repeat 32 b).$(repeat 32 c).$(repeat 29 d)"
url2048="https://example.com/$(repeat 2028 u)"
within=(--id "$id128" --id a.b --license abc --license "$(repeat 512 l)" --publisher ab
  --publisher "$(repeat 256 p)" --url "$url2048")
for ((i = 0; i < ${#within[@]}; i += 2)); do
  python3 "$ROOT/scripts/winget_manifests.py" check "${within[i]}" "${within[i + 1]}" ||
    fail "${within[i]} of ${#within[i + 1]} characters was refused"
done
id_rule='a package identifier is two to eight parts joined by dots, each of 1 to 32 characters, none of them white space or \/:*?"<>|'
past=(--id "${id128}d" "$id_rule" --id a "$id_rule" --id "a.b.c.d.e.f.g.h.i" "$id_rule"
  --id "a.$(repeat 33 b)" "$id_rule" --license ab "3 to 512 characters"
  --license "$(repeat 513 l)" "3 to 512 characters" --publisher a "2 to 256 characters"
  --publisher "$(repeat 257 p)" "2 to 256 characters"
  --url "${url2048}u" "an http:// or https:// address of at most 2048 characters")
for ((i = 0; i < ${#past[@]}; i += 3)); do
  fails 2 early "release: ${past[i]} '${past[i + 1]}': ${past[i + 2]}" "" "${W[@]}" "${M[@]}" \
    "${past[i]}" "${past[i + 1]}"
done

# 3. Signed, with a four-number version, a publisher and an address, in a folder of its own
# beside the first. Made twice: with a widget that differs, then again with the stand-ins,
# so that the second build differs from the first in a program only.
others=$(snapshot | grep -vF " ./$SIGNED_VERSION/")
PUBLISHER="Vessik Test: Publishing & Co."
URL=https://downloads.example.com/vessik/vessik-meter-setup.exe
cp "$BIN/widget_standin.exe" "$SB/widget-other.exe"
printf 'another widget' >>"$SB/widget-other.exe"
release_or_fail --widget "$SB/widget-other.exe" "${M[@]}" --version "$SIGNED_VERSION" \
  --publisher "$PUBLISHER" --url "$URL" "${SIGN[@]}"
release_or_fail "${W[@]}" "${M[@]}" --version "$SIGNED_VERSION" --publisher "$PUBLISHER" \
  --url "$URL" "${SIGN[@]}"
made "$SIGNED_VERSION"
[ "$(snapshot | grep -vF " ./$SIGNED_VERSION/")" = "$others" ] ||
  fail "the signed release changed another version's"
"${CHECK[@]}" check "$RELEASE" --id VessikMeter.VessikMeter --publisher "$PUBLISHER" \
  --license Proprietary --version "$SIGNED_VERSION" --url "$URL" --company-name ||
  fail "the signed release does not read back"
NAME=$(installer_name)
[ "$NAME" = "vessik-meter-setup-$SIGNED_VERSION.exe" ] || fail "the installer is named $NAME"
grep -qx "  $NAME  $(stat -c %s "$RELEASE/$NAME") bytes, signed by Vessik Release Test \
codeSigning (self-signed: for tests; Windows will not trust it)" "$SB/release.out" ||
  fail "the release does not name its signer as self-signed"
osslsigncode verify -in "$RELEASE/$NAME" -CAfile "$KEYS/codeSigning.pem" >"$SB/verify.out" 2>&1 ||
  { cat "$SB/verify.out"; fail "the signature does not verify"; }
grep -q "^Message digest algorithm  : SHA256" "$SB/verify.out" || fail "not signed with SHA-256"
grep -q "Subject: /CN=Vessik Release Test codeSigning" "$SB/verify.out" || fail "not our signer"
(cd "$RELEASE" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not hold"

# The signed installer under Wine, alone in its folder, with the manifest's silent switch.
use_installer
read -ra silent <<<"$(manifest Silent)"
read -ra with_progress <<<"$(manifest SilentWithProgress)"
[ "${silent[*]}" = "${with_progress[*]}" ] || fail "the two silent switches differ"
run_setup "${silent[@]}"
[ "$STATUS" = 0 ] || { cat "$SB/out.txt" "$SB/err.txt"; fail "the installer ended with $STATUS"; }
expect_lines "$SB/out.txt" "vessik-meter setup" "Installing binaries..." \
  "  OK    vessik-widget.exe" "  OK    vessik-meter.exe" "  Uninstall entry added." \
  "Installation complete!"
cmp "$BIN/widget_standin.exe" "$INST/vessik-widget.exe" || fail "the widget is not the one carried"
cmp "$BIN/meter_standin.exe" "$INST/vessik-meter.exe" || fail "the meter is not the one carried"
cmp "$RELEASE/$NAME" "$INST/vessik-meter-setup.exe" || fail "the kept copy is not the signed file"
echo "ok: the signed installer installs what it carries and keeps itself"

# The switches the manifest gives are setup's own.
run_setup -h
[ "$STATUS" = 0 ] || fail "-h ended with $STATUS"
read -ra log <<<"$(manifest Log)"
flags=("${silent[0]}" "${log[0]}")
for flag in "${flags[@]}"; do
  grep -q -- "^  $flag\( \|$\)" "$SB/err.txt" ||
    { cat "$SB/err.txt"; fail "no $flag in the usage"; }
done
echo "ok: the usage lists ${flags[*]}"
# The log switch as winget passes it: <LOGPATH> replaced by a quoted path.
log=("${log[@]//<LOGPATH>/$SBW\\setup.log}")
# Both streams into one file, so that the transcript keeps its order.
STATUS=0
wine cmd /c "$SBW\\run.bat" "${silent[@]}" "${log[@]//\"/}" </dev/null >"$SB/both" 2>&1 || STATUS=$?
[ "$STATUS" = 0 ] || fail "the install with the manifest's log switch ended with $STATUS"
tr -d '\r' <"$SB/both" >"$SB/transcript"
cmp -s "$SB/setup.log" "$SB/transcript" ||
  { diff "$SB/setup.log" "$SB/transcript" >&2; fail "the log is not the transcript"; }
echo "ok: the log switch writes the transcript"

# While another setup runs (one waiting for an answer on a terminal), the installer ends
# with the return code the manifest expects, modulo 256 as Linux sees it.
command -v tmux >/dev/null || fail "needs tmux (scripts/test installs it)"
kill_sandbox_processes  # the widget the install started
TMUX_SOCKET=$SB/tmux.socket
term() { tmux -u -S "$TMUX_SOCKET" -f /dev/null "$@"; }
END_HOOKS+=(end_terminal)
end_terminal() { term kill-server 2>/dev/null || true; }
term new-session -d -s setup -x 200 -y 50 \
  "exec env WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEDLLOVERRIDES='$WINEDLLOVERRIDES' \
   wine cmd /c '$SBW\\run.bat'"
asks() { term capture-pane -p -J -t setup | grep -qF "Enable autostart for vessik-widget? [Y/n]"; }
wait_until "$WAIT_SECONDS" asks || { term capture-pane -p -J -t setup; fail "no question shown"; }
code=$(manifest AlreadyRunning)
run_setup "${silent[@]}"
[ "$STATUS" = $((code % 256)) ] || fail "a second setup ended with $STATUS, not $code % 256"
[ "$(cat "$SB/err.txt")" = "Setup is already running." ] ||
  fail "the second setup said: $(cat "$SB/err.txt")"
term send-keys -t setup n Enter
ended() { ! term has-session -t setup 2>/dev/null; }
wait_until "$WAIT_SECONDS" ended || fail "the setup on the terminal did not end"
echo "ok: a second setup ends with $code"
