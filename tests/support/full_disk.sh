#!/usr/bin/env bash
# The small disk of the full-disk test: `full_disk.sh mount PROFILE` mounts a 1 MB tmpfs
# on PROFILE/.claude, `full_disk.sh unmount PROFILE` takes it away with PROFILE. Where no
# mount can be made, PROFILE/skip says why, and the test skips with that reason.
set -u
action=$1
profile=$2
claude=$profile/.claude

unmount() {
  if mountpoint -q "$claude"; then
    umount "$claude" || { echo "cannot unmount $claude" >&2; exit 1; }
  fi
}

case $action in
  mount)
    unmount  # left over from a run that was killed
    rm -rf "$profile"
    mkdir -p "$claude"
    why=
    if [ "$(uname -s)" != Linux ]; then
      why="a tmpfs mount needs Linux"
    elif [ "$(id -u)" != 0 ]; then
      why="mounting a tmpfs needs root"
    elif ! out=$(mount -t tmpfs -o size=1m tmpfs "$claude" 2>&1); then
      why="mount -t tmpfs failed: $out"
    fi
    if [ -n "$why" ]; then
      echo "$why" >"$profile/skip"
      echo "full disk: $why"
    else
      echo "full disk: 1 MB tmpfs on $claude"
    fi
    ;;
  unmount)
    unmount
    rm -rf "$profile"
    ;;
  *)
    echo "usage: $0 mount|unmount PROFILE" >&2
    exit 2
    ;;
esac
