#!/usr/bin/env bash
# build.sh OUTDIR - builds the installer benchmark's payload and its NSIS peer.
#
# What: two small Go programs (standard library only) standing for the
# add-on's two programs, cross-built for Windows amd64:
#   OUTDIR/vessik-widget.exe   tray widget (net/http, crypto/tls, json, png, os/exec, syscall)
#   OUTDIR/vessik-meter.exe    status-line command (net/http, json, fmt, time)
# and the same job done by an NSIS 3 installer (peer.nsi), for comparison:
#   OUTDIR/peer-lzma.exe       SetCompressor /SOLID lzma (NSIS's best)
#   OUTDIR/peer-zlib.exe       SetCompressor zlib (NSIS's default)
#   OUTDIR/peer-stub.exe       same script, no files (the installer's overhead)
# Why: our setup.exe's size and install speed are measured against a payload
# of realistic size and content (~10 MB of Go code), against plain xz/LZMA
# of the same bytes, and against what NSIS makes of it.
#
# Reproducible: Go's cache, GOPATH and flags live in OUTDIR, -trimpath and an
# empty build id, and the programs' mtimes are pinned (SOURCE_DATE_EPOCH,
# default 2024-01-01) for NSIS, so two builds give the same bytes. Idempotent: reruns
# overwrite OUTDIR's outputs. Needs golang-go, nsis and xz-utils (Debian 12);
# installs them with apt-get when missing and run as root.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)

# --- tools ---------------------------------------------------------------
need=()
command -v go       >/dev/null 2>&1 || need+=(golang-go)
command -v makensis >/dev/null 2>&1 || need+=(nsis)
command -v xz       >/dev/null 2>&1 || need+=(xz-utils)
if [[ ${#need[@]} -gt 0 ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing: ${need[*]} (run as root, or apt-get install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q </dev/null >/dev/null
  apt-get install -y -q --no-install-recommends "${need[@]}" </dev/null >/dev/null
fi

# --- Go programs ---------------------------------------------------------
# Everything that could change the bytes is pinned here, in OUTDIR.
export GOCACHE="$out/.go/cache" GOPATH="$out/.go/path" GOMODCACHE="$out/.go/path/pkg/mod"
export GOFLAGS="-mod=mod" GOENV=off GOWORK=off GO111MODULE=on GOPROXY=off GOTOOLCHAIN=local
export GOOS=windows GOARCH=amd64 GOAMD64=v1 CGO_ENABLED=0
unset GOEXPERIMENT GODEBUG || true
mkdir -p "$GOCACHE" "$GOPATH"

gobuild() { # DIR OUT EXTRA_LDFLAGS
  (cd "$here/$1" && go build -trimpath -buildvcs=false \
      -ldflags "-s -w -buildid= $3" -o "$2.tmp" .)
  mv -f "$2.tmp" "$2"
}
gobuild widget "$out/vessik-widget.exe" "-H windowsgui"
gobuild meter  "$out/vessik-meter.exe"  ""
# NSIS stores each file's modification time in its header: pin it, or every
# build's installer differs (and LZMA's output size wobbles by ~1 KB).
touch -d "@${SOURCE_DATE_EPOCH:-1704067200}" "$out/vessik-widget.exe" "$out/vessik-meter.exe"

# --- NSIS peer -----------------------------------------------------------
nsis() { # OUTFILE DEFINES...
  local o=$1; shift
  makensis -V2 -NOCD "$@" "-DOUTFILE=$o.tmp" "$here/peer.nsi" </dev/null
  mv -f "$o.tmp" "$o"
}
files=("-DWIDGET=$out/vessik-widget.exe" "-DMETER=$out/vessik-meter.exe")
nsis "$out/peer-lzma.exe" "${files[@]}" "-DCOMPRESSOR=/SOLID lzma"
nsis "$out/peer-zlib.exe" "${files[@]}" "-DCOMPRESSOR=zlib"
nsis "$out/peer-stub.exe" -DNOFILES     "-DCOMPRESSOR=/SOLID lzma"

# --- sizes ---------------------------------------------------------------
sz() { stat -c %s "$1"; }
cat "$out/vessik-widget.exe" "$out/vessik-meter.exe" >"$out/payload.cat"
lzma_sz=$(xz --format=lzma -9e -T1 -c "$out/payload.cat" | wc -c)
x86_sz=$(xz --format=raw --x86 --lzma1=preset=9e -T1 -c "$out/payload.cat" | wc -c)
rm -f "$out/payload.cat"

row() { printf '%-46s %12s\n' "$1" "$2"; }
w=$(sz "$out/vessik-widget.exe"); m=$(sz "$out/vessik-meter.exe")
echo
printf '%-46s %12s\n' "what" "bytes"
row "vessik-widget.exe"                       "$w"
row "vessik-meter.exe"                        "$m"
row "both programs"                           $((w + m))
row "xz --format=lzma -9e (both, concatenated)" "$lzma_sz"
row "xz --format=raw --x86 --lzma1=preset=9e"   "$x86_sz"
row "peer-lzma.exe (NSIS, /SOLID lzma)"        "$(sz "$out/peer-lzma.exe")"
row "peer-zlib.exe (NSIS, zlib)"               "$(sz "$out/peer-zlib.exe")"
row "peer-stub.exe (NSIS, no files)"           "$(sz "$out/peer-stub.exe")"
stub=/usr/share/nsis/Stubs/lzma_solid-amd64-unicode
[[ -f $stub ]] && row "NSIS bare exehead (lzma_solid-amd64-unicode)" "$(sz "$stub")"
exit 0
