# Shared by scripts/run and scripts/test: packages, the build and the Wine prefix.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
BUILD=$ROOT/build/windows
export WINEPREFIX=$BUILD/wineprefix
export WINEDEBUG=-all
# No Mono or Gecko installer offered at boot. No winemenubuilder either: Wine starts it for
# every shortcut saved, to mirror it in the Linux menus, and a moment after the save, while
# setup may already have ended, it holds the file open without delete sharing, so that a
# test deleting the shortcut then fails now and then.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

PACKAGES=(cmake make g++-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-win32
          binutils-mingw-w64-x86-64 wine wine64
          googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
          xvfb xdotool tmux
          lzma-dev liblzma-dev python3 osslsigncode openssl ca-certificates python3-yaml python3-jsonschema)

# The packages of PACKAGES that are not installed, one a line. One query for all of them:
# scripts/run says its first step within a second.
missing_packages() {
  local -A installed=()
  local status name p
  while read -r status name; do
    [ "$status" = ii ] && installed[$name]=1
  done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${PACKAGES[@]}" 2>/dev/null || true)
  for p in "${PACKAGES[@]}"; do
    [ -n "${installed[$p]:-}" ] || echo "$p"
  done
}

ensure_packages() {
  local missing
  mapfile -t missing < <(missing_packages)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq </dev/null &&
      apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
  fi
}

# Wine with the kernel's address randomization off, where the kernel allows it: as each
# process starts, Wine maps a page at a fixed address that something else now and then
# already holds, and the start fails (the toolchain file says more; tests get the same).
WINE_LAUNCHER=()
if setarch -R true </dev/null >/dev/null 2>&1; then WINE_LAUNCHER=(setarch -R); fi

# Configures TREE (then further cmake arguments) for the shipped images, with the win32
# thread model's compiler. A tree first configured with another compiler starts afresh:
# CMake keeps the compiler it found first, whatever toolchain file it is given later.
configure_images() {
  local tree=$1
  shift
  if [ -f "$tree/CMakeCache.txt" ] &&
    ! grep -qsx 'set(CMAKE_CXX_COMPILER "[^"]*-win32")' "$tree"/CMakeFiles/*/CMakeCXXCompiler.cmake; then
    rm -rf "$tree/CMakeCache.txt" "$tree/CMakeFiles"
  fi
  cmake -S "$ROOT" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64-win32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVESSIK_BUILD_TESTS=OFF "$@"
}

# Writes FILE, a batch file that runs the Windows program PROGRAM (a Linux path) with the
# arguments given to FILE, then EXTRA..., for the profile PROFILE and with only TOOLS and the
# system folder on PATH. Wine takes LOCALAPPDATA, APPDATA, USERPROFILE and PATH from the
# prefix, not from Linux, so they are set on the Windows side; CLAUDE_CONFIG_DIR, which it
# takes from Linux, is cleared, so that Claude Code's settings are the profile's.
write_launch_bat() {
  local file=$1 profile=$2 tools=$3 program=$4
  shift 4
  win() { winepath -w "$1" 2>/dev/null; }
  {
    echo "@echo off"
    echo "set LOCALAPPDATA=$(win "$profile/AppData/Local")"
    echo "set APPDATA=$(win "$profile/AppData/Roaming")"
    echo "set USERPROFILE=$(win "$profile")"
    echo "set CLAUDE_CONFIG_DIR="
    echo "set PATH=$(win "$tools");C:\windows\system32"
    echo "\"$(win "$program")\" %*${*:+ $*}"
  } | sed 's/$/\r/' >"$file"
}

build_windows() {
  cmake --preset windows -S "$ROOT" >/dev/null
  cmake --build --preset windows
}

# One persistent wineserver for the whole run, started before the prefix boots: a server
# that wineboot starts itself ends as soon as its last client does, a persistent one
# started while it lives does not replace it, and every new desktop (each MessageBoxW)
# then waits 10 s for RpcSs. The first program run in a new prefix boots it; a wineboot -i
# there would boot it a second time alongside, and with two service managers RpcSs never
# reports ready, so again each new desktop waits 10 s. All three streams go to /dev/null:
# Wine's background processes would otherwise hold our pipes open.
start_wine() {
  mkdir -p "$WINEPREFIX"
  timeout 60 wineserver -p </dev/null >/dev/null 2>&1 || true
  timeout 600 ${WINE_LAUNCHER[@]+"${WINE_LAUNCHER[@]}"} wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  give_z_a_device
}

# Drive Z: is the Linux root. Asked for its volume (as the shell is when it saves a
# shortcut to a program on it), Wine opens the block device mounted at / to read a label,
# and where that device may not be opened, as in a container, it says so on standard error
# ("wine: Read access denied for device L"\??\Z:\", FS volume label and serial are not
# available."), in the middle of setup's transcript. An empty file as Z:'s device is read
# without complaint; the label and serial then come from Wine's mount manager as before.
# Made after the first boot: a dosdevices folder that is there before it stops Wine from
# making its drives.
give_z_a_device() {
  local device=$WINEPREFIX/z-device link=$WINEPREFIX/dosdevices/z::
  [ -d "$WINEPREFIX/dosdevices" ] || return 0
  [ -f "$device" ] || : >"$device"
  [ "$(readlink "$link" 2>/dev/null)" = ../z-device ] || ln -sfn ../z-device "$link"
}

stop_wine() {
  timeout 60 wineserver -k </dev/null >/dev/null 2>&1 || true
}
