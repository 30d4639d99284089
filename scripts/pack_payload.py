#!/usr/bin/env python3
"""Packs the add-on's programs into the payload of the single-file installer.

  pack_payload.py --payload FILE --index FILE [--stored] NAME=PATH...

The programs go one after another into one stream: through the x86 branch filter, then
LZMA at the strongest preset with a dictionary at least as large as all of them (one
stream, so that the code they share is stored once), or with --stored as they are (for
measuring). The index names each program with its size and CRC-32, in the layout
internal/payload/payload.h describes; setup checks every program against it. The stream is
decoded again here and compared before anything is written, and both files are replaced
whole, so a build never sees half of one.
"""
import argparse
import lzma
import os
import struct
import sys
import zlib

MAGIC = b"VSKPAYL1"
MAX_PROGRAMS = 16
MAX_NAME_BYTES = 64
MAX_TOTAL_BYTES = 512 << 20
# The LZMA SDK's defaults, which suit x86 code: literal context bits, literal and position bits.
LC, LP, PB = 3, 0, 2


def lzma_properties(dictionary):
    """The five bytes the LZMA decoder takes: lc/lp/pb, then the dictionary's size."""
    return bytes([(PB * 5 + LP) * 9 + LC]) + struct.pack("<I", dictionary)


def index_bytes(method, x86, properties, programs):
    """The index of programs, (name, content) pairs in stream order."""
    index = MAGIC + struct.pack("<BB", method, x86) + properties + struct.pack("<B", len(programs))
    for name, content in programs:
        encoded = name.encode("ascii")
        index += struct.pack("<B", len(encoded)) + encoded
        index += struct.pack("<QI", len(content), zlib.crc32(content))
    return index


def write_whole(path, data):
    temp = f"{path}.{os.getpid()}.tmp"
    with open(temp, "wb") as f:
        f.write(data)
    os.replace(temp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--payload", required=True, help="the stream to write")
    parser.add_argument("--index", required=True, help="the index to write")
    parser.add_argument("--stored", action="store_true", help="store, do not compress")
    parser.add_argument("programs", nargs="+", metavar="NAME=PATH")
    args = parser.parse_args()

    programs = []
    for arg in args.programs:
        name, sep, path = arg.partition("=")
        if not sep or not name or len(name.encode("ascii", "replace")) > MAX_NAME_BYTES:
            sys.exit(f"pack_payload: {arg}: expected NAME=PATH with a short ASCII name")
        with open(path, "rb") as f:
            programs.append((name, f.read()))
    if len(programs) > MAX_PROGRAMS:
        sys.exit(f"pack_payload: more than {MAX_PROGRAMS} programs")
    data = b"".join(content for _, content in programs)
    if len(data) > MAX_TOTAL_BYTES:
        sys.exit(f"pack_payload: the programs come to more than {MAX_TOTAL_BYTES} bytes")

    if args.stored:
        method, x86, properties, stream = 0, 0, bytes(5), data
    else:
        dictionary = max(1 << 12, 1 << max(len(data) - 1, 1).bit_length())
        filters = [
            {"id": lzma.FILTER_X86},
            {"id": lzma.FILTER_LZMA1, "preset": 9 | lzma.PRESET_EXTREME,
             "dict_size": dictionary, "lc": LC, "lp": LP, "pb": PB},
        ]
        stream = lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters)
        if lzma.decompress(stream, format=lzma.FORMAT_RAW, filters=filters) != data:
            sys.exit("pack_payload: the stream does not decode to the programs")
        method, x86, properties = 1, 1, lzma_properties(dictionary)

    write_whole(args.payload, stream)
    write_whole(args.index, index_bytes(method, x86, properties, programs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
