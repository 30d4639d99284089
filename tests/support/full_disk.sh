#!/usr/bin/env bash
# The small disks of the full-disk tests: `full_disk.sh mount PROFILE` mounts a 1 MB tmpfs
# on PROFILE/.claude and one on the install folder PROFILE/AppData/Local/vessik-meter,
# `full_disk.sh unmount PROFILE` takes them away with PROFILE. Where no mount can be made,
# PROFILE/skip says why, and the tests skip with that reason.
set -u
action=$1
profile=$2
disks=("$profile/.claude" "$profile/AppData/Local/vessik-meter")

unmount() {
  local disk
  for disk in "${disks[@]}"; do
    if mountpoint -q "$disk"; then
      umount "$disk" || { echo "cannot unmount $disk" >&2; exit 1; }
    fi
  done
}

case $action in
  mount)
    unmount  # left over from a run that was killed
    rm -rf "$profile"
    mkdir -p "${disks[@]}"
    why=
    if [ "$(uname -s)" != Linux ]; then
      why="a tmpfs mount needs Linux"
    elif [ "$(id -u)" != 0 ]; then
      why="mounting a tmpfs needs root"
    else
      for disk in "${disks[@]}"; do
        if ! out=$(mount -t tmpfs -o size=1m tmpfs "$disk" 2>&1); then
          why="mount -t tmpfs failed: $out"
          break
        fi
      done
    fi
    if [ -n "$why" ]; then
      unmount
      echo "$why" >"$profile/skip"
      echo "full disk: $why"
    else
      echo "full disk: 1 MB tmpfs on ${disks[*]}"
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
