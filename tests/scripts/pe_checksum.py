#!/usr/bin/env python3
"""Checks the PE header checksum of images: pe_checksum.py IMAGE...

Each image's stored CheckSum must be the one its bytes give, as ImageHlp's
CheckSumMappedFile computes it: the ones'-complement sum of the file's 16-bit words (the
checksum field counted as zero) folded to 16 bits, plus the file's length. Summed here 32
bits at a time, a way of its own beside scripts/run_from_swap.py, which writes it; the
release test also holds it against the checksum osslsigncode writes when it signs.
"""
import struct
import sys


def stored_and_computed(image):
    """The image's stored checksum, and the one its bytes give."""
    (pe,) = struct.unpack_from("<I", image, 0x3C)
    if image[:2] != b"MZ" or image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    at = pe + 24 + 64  # the optional header's CheckSum, in PE32 and PE32+ alike
    (stored,) = struct.unpack_from("<I", image, at)
    data = bytearray(image)
    data[at:at + 4] = bytes(4)
    data += bytes(-len(data) % 4)
    total = sum(struct.unpack(f"<{len(data) // 4}I", data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return stored, total + len(image)


def main():
    bad = 0
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            stored, computed = stored_and_computed(f.read())
        if stored != computed:
            print(f"FAIL: {path}: the header checksum is {stored:#010x}, its bytes give "
                  f"{computed:#010x}", file=sys.stderr)
            bad = 1
        else:
            print(f"ok: {path}: checksum {stored:#010x}")
    return bad


if __name__ == "__main__":
    sys.exit(main())
