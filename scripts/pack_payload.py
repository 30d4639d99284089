#!/usr/bin/env python3
"""Packs the add-on's programs into the payload of the single-file installer.

  pack_payload.py --payload FILE --index FILE [--stored] NAME=PATH...
  pack_payload.py --describe INDEX

The programs go one after another into the payload, LZMA-compressed with a dictionary at
least as large as what each stream holds (so that the code they share is stored once), after
one of two branch filters, whichever makes the smaller payload: the x86 filter (liblzma's: the
operands of calls and jumps made absolute, in place, one stream), or the split filter (the
operands of calls, jumps and data references taken out of the code into three streams of
their own, four streams in all); or with --stored as they are (for measuring). The index names
each stream with its LZMA properties and sizes, and each program with its size and CRC-32, in
the layout internal/payload/payload.h describes; setup checks every program against it. The
payload is decoded again here and compared before anything is written, and both files are
replaced whole, so a build never sees half of one. --describe prints what an index says and
the encoder's settings.
"""
import argparse
import lzma
import os
import re
import struct
import sys
import zlib
from concurrent.futures import ThreadPoolExecutor

MAGIC = b"VSKPAYL2"
MAX_PROGRAMS = 16
MAX_NAME_BYTES = 64
MAX_TOTAL_BYTES = 512 << 20
STORED, LZMA = 0, 1
NO_FILTER, X86, SPLIT = 0, 1, 2
FILTER_NAMES = {NO_FILTER: "none", X86: "x86", SPLIT: "split"}

# The split filter's streams, in the payload's order: the code without the moved operands,
# then call targets, jump displacements and data-reference targets, four bytes each.
CODE, CALLS, JUMPS, DATA = range(4)
STREAM_NAMES = ["code", "calls", "jumps", "data"]
# An entry that says the operand stayed in the code.
KEPT = b"\xff\xff\xff\xff"
# The opcodes whose 4-byte operand the split filter takes, each group its stream's: CALL rel32;
# JMP rel32 and Jcc rel32; LEA, MOV load and MOV store with REX.W and a RIP-relative operand.
OPCODES = re.compile(
    rb"(\xe8)|(\xe9|\x0f[\x80-\x8f])|([\x48\x4c][\x89\x8b\x8d][\x05\x0d\x15\x1d\x25\x2d\x35\x3d])")

# LZMA settings chosen by measurement on bench/installer's payload (docs/releasing.md), at
# the strongest preset otherwise: code with the previous byte's top bits as literal context
# (four of them after the x86 filter) and shorter matches taken as good enough; the streams
# of four-byte entries with the position in an entry as context instead.
PRESET = 9 | lzma.PRESET_EXTREME
X86_LZMA = {"lc": 4, "lp": 0, "pb": 2, "nice_len": 80, "mf": lzma.MF_BT4}
CODE_LZMA = {"lc": 3, "lp": 0, "pb": 2, "nice_len": 64, "mf": lzma.MF_BT4}
ENTRY_LZMA = {"lc": 0, "lp": 2, "pb": 2, "nice_len": 128, "mf": lzma.MF_BT4}
MATCH_FINDERS = {lzma.MF_BT2: "bt2", lzma.MF_BT3: "bt3", lzma.MF_BT4: "bt4",
                 lzma.MF_HC3: "hc3", lzma.MF_HC4: "hc4"}


def dictionary_size(length):
    """A dictionary that holds the whole stream: the next power of two, at least 4 KiB."""
    return max(1 << 12, 1 << max(length - 1, 1).bit_length())


def lzma_filter(settings, length):
    return {"id": lzma.FILTER_LZMA1, "preset": PRESET, "dict_size": dictionary_size(length),
            **settings}


def lzma_properties(f):
    """The five bytes the LZMA decoder takes: lc/lp/pb, then the dictionary's size."""
    return bytes([(f["pb"] * 5 + f["lp"]) * 9 + f["lc"]]) + struct.pack("<I", f["dict_size"])


def index_bytes(method, filter_id, streams, programs):
    """The index: streams are (properties, packed size, size) in payload order, programs
    (name, content) pairs in stream order."""
    index = MAGIC + struct.pack("<BB", method, filter_id)
    for properties, packed, size in streams:
        index += properties + struct.pack("<II", packed, size)
    index += struct.pack("<B", len(programs))
    for name, content in programs:
        encoded = name.encode("ascii")
        index += struct.pack("<B", len(encoded)) + encoded
        index += struct.pack("<QI", len(content), zlib.crc32(content))
    return index


def code_section(content):
    """Where a PE image's first code section lies in the file; the whole of anything else."""
    try:
        pe = struct.unpack_from("<I", content, 0x3C)[0]
        if content[:2] != b"MZ" or content[pe:pe + 4] != b"PE\0\0":
            return 0, len(content)
        sections, optional = struct.unpack_from("<H12xH", content, pe + 6)
        table = pe + 24 + optional
        for i in range(sections):
            size, start = struct.unpack_from("<II", content, table + 40 * i + 16)
            flags = struct.unpack_from("<I", content, table + 40 * i + 36)[0]
            if flags & 0x20:  # IMAGE_SCN_CNT_CODE
                return start, min(start + size, len(content))
    except struct.error:
        pass
    return 0, len(content)


def split_program(content, streams):
    """Appends one program to the split filter's streams. An operand moves when it looks
    real: a call or jump from the code section into it, a data reference into the program;
    positions count from the program's start. Anything else leaves KEPT and the operand in
    the code."""
    n = len(content)
    low, high = code_section(content)
    q = done = 0
    while m := OPCODES.search(content, q):
        at, end = m.end(), m.end() + 4
        if end > n:  # the operand would run past the program's end: not an instruction
            q = m.start() + 1
            continue
        kind = m.lastindex
        rel = int.from_bytes(content[at:end], "little")
        target = (end + rel) & 0xFFFFFFFF
        if kind == DATA:
            moved = target < n
        else:
            moved = low <= m.start() < high and low <= target < high
        value = (rel if kind == JUMPS else target).to_bytes(4, "big")
        streams[CODE] += content[done:at]
        if moved and value != KEPT:
            streams[kind] += value
            done = end
        else:
            streams[kind] += KEPT
            done = at
        q = end
    streams[CODE] += content[done:]


def split_filter(programs):
    """The split filter's four streams of programs."""
    streams = [bytearray() for _ in STREAM_NAMES]
    for content in programs:
        split_program(content, streams)
    return [bytes(s) for s in streams]


def split_unfilter(streams, sizes):
    """The programs of the given sizes back from the split filter's streams, as setup's
    decoder makes them (internal/payload/split.cpp); None when the streams are not that."""
    code, out = streams[CODE], bytearray()
    read = [0] * len(streams)
    for n in sizes:
        start = len(out)
        while len(out) - start < n:
            q, j = len(out) - start, read[CODE]
            m = OPCODES.search(code, j, j + n - q)
            if not m:
                out += code[j:j + n - q]
                read[CODE] += n - q
                break
            p, at = m.start(), m.end()
            end = q + at - j + 4
            if end > n:
                out += code[j:p + 1]
                read[CODE] = p + 1
                continue
            out += code[j:at]
            kind, e = m.lastindex, read[m.lastindex]
            value = streams[kind][e:e + 4]
            read[kind] += 4
            if len(value) < 4:
                return None
            if value == KEPT:
                out += code[at:at + 4]
                read[CODE] = at + 4
            else:
                v = int.from_bytes(value, "big")
                rel = v if kind == JUMPS else (v - end) & 0xFFFFFFFF
                out += rel.to_bytes(4, "little")
                read[CODE] = at
        if len(out) - start != n:
            return None
    if read != [len(s) for s in streams]:
        return None
    return bytes(out)


def compress(data, settings, pre=()):
    """data through the filters pre, then LZMA with settings: (stream, its table entry)."""
    f = lzma_filter(settings, len(data))
    filters = [*pre, f]
    packed = lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters)
    if lzma.decompress(packed, format=lzma.FORMAT_RAW, filters=filters) != data:
        sys.exit("pack_payload: a stream does not decode to what was packed")
    return packed, (lzma_properties(f), len(packed), len(data))


def x86_filter(data):
    """The programs through liblzma's x86 filter and LZMA, one stream."""
    return compress(data, X86_LZMA, [{"id": lzma.FILTER_X86}])


def pack(programs):
    """(filter, payload, stream table) of the smaller of the two filters, index included, for
    programs as (name, content)."""
    contents = [content for _, content in programs]
    data = b"".join(contents)
    with ThreadPoolExecutor() as pool:
        x86 = pool.submit(x86_filter, data)
        streams = split_filter(contents)
        if split_unfilter(streams, [len(p) for p in contents]) != data:
            sys.exit("pack_payload: the split filter does not undo itself")
        split = [pool.submit(compress, s, CODE_LZMA if i == CODE else ENTRY_LZMA)
                 for i, s in enumerate(streams)]
        x86_payload, x86_table = x86.result()
        split_parts = [f.result() for f in split]
    split_payload = b"".join(p for p, _ in split_parts)
    split_table = [t for _, t in split_parts]
    split_bytes = len(split_payload) + len(index_bytes(LZMA, SPLIT, split_table, programs))
    if split_bytes < len(x86_payload) + len(index_bytes(LZMA, X86, [x86_table], programs)):
        return SPLIT, split_payload, split_table
    return X86, x86_payload, [x86_table]


def describe(path):
    """What an index says, and the settings the packer encodes with."""
    with open(path, "rb") as f:
        index = f.read()
    if index[:8] != MAGIC:
        sys.exit(f"pack_payload: {path}: not an index")
    method, filter_id = index[8], index[9]
    names = STREAM_NAMES if filter_id == SPLIT else ["programs"]
    print(f"method {'LZMA' if method == LZMA else 'stored'}, filter {FILTER_NAMES[filter_id]}")
    at = 10
    for name in names:
        props, dictionary, packed, size = struct.unpack_from("<BIII", index, at)
        at += 13
        line = f"  {name:8} {packed:>10,} bytes from {size:>10,}"
        if method == LZMA:
            settings = {"programs": X86_LZMA, "code": CODE_LZMA}.get(name, ENTRY_LZMA)
            lc, lp, pb = props % 9, props // 9 % 5, props // 45
            line += (f": lc={lc} lp={lp} pb={pb} dict={dictionary >> 10} KiB"
                     f" nice_len={settings['nice_len']} mf={MATCH_FINDERS[settings['mf']]}"
                     f" preset 9e")
        print(line)


def write_whole(path, data):
    temp = f"{path}.{os.getpid()}.tmp"
    with open(temp, "wb") as f:
        f.write(data)
    os.replace(temp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--describe", metavar="INDEX", help="print what INDEX says")
    parser.add_argument("--payload", help="the payload to write")
    parser.add_argument("--index", help="the index to write")
    parser.add_argument("--stored", action="store_true", help="store, do not compress")
    parser.add_argument("programs", nargs="*", metavar="NAME=PATH")
    args = parser.parse_args()
    if args.describe:
        describe(args.describe)
        return 0
    if not args.payload or not args.index or not args.programs:
        parser.error("--payload, --index and at least one NAME=PATH are needed")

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
        method, filter_id, payload = STORED, NO_FILTER, data
        table = [(bytes(5), len(data), len(data))]
    else:
        method = LZMA
        filter_id, payload, table = pack(programs)

    write_whole(args.payload, payload)
    write_whole(args.index, index_bytes(method, filter_id, table, programs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
