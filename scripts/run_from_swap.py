#!/usr/bin/env python3
"""Marks a PE image to run from swap: run_from_swap.py IMAGE...

Sets IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP and IMAGE_FILE_NET_RUN_FROM_SWAP in the COFF
header, so that Windows copies the whole image to the swap file before it runs it: started
from a USB stick or a network share that goes away part-way, setup then goes on instead of
crashing when a page of its payload can no longer be read. GNU ld has no option for these
bits. The header checksum is made again; an image that already has the bits is left as
it is. Run it after linking and before signing.
"""
import struct
import sys

REMOVABLE_RUN_FROM_SWAP = 0x0400
NET_RUN_FROM_SWAP = 0x0800


def checksum(image, at):
    """The PE header checksum, with the checksum field itself (at `at`) counted as zero."""
    data = image[:at] + b"\0\0\0\0" + image[at + 4:]
    if len(data) % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total & 0xFFFF) + len(image)


def mark(path):
    with open(path, "rb") as f:
        image = bytearray(f.read())
    (pe,) = struct.unpack_from("<I", image, 0x3C)
    if image[:2] != b"MZ" or image[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"run_from_swap: {path}: not a PE image")
    flags_at = pe + 4 + 18  # the COFF header's Characteristics
    checksum_at = pe + 24 + 64  # the optional header's CheckSum (PE32 and PE32+ alike)
    (flags,) = struct.unpack_from("<H", image, flags_at)
    (stored,) = struct.unpack_from("<I", image, checksum_at)
    if stored not in (0, checksum(image, checksum_at)):
        sys.exit(f"run_from_swap: {path}: its checksum does not hold")
    wanted = flags | REMOVABLE_RUN_FROM_SWAP | NET_RUN_FROM_SWAP
    if wanted == flags:
        return
    struct.pack_into("<H", image, flags_at, wanted)
    struct.pack_into("<I", image, checksum_at, checksum(image, checksum_at))
    with open(path, "r+b") as f:
        f.write(image)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__.splitlines()[0])
    for path in sys.argv[1:]:
        mark(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
