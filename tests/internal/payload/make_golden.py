#!/usr/bin/env python3
"""Writes golden.inc beside itself, for the payload tests to decode with setup's own decoder:
  - a sample of machine-code-like bytes packed by liblzma (the packer's encoder) through its
    x86 filter and LZMA1, as the packer does it;
  - two programs of generated instructions packed by the packer's own split filter and LZMA,
    with the index the packer writes for them;
  - the sizes and CRC-32s of the four streams the packer's split filter makes of the first n
    bytes of those instructions, for every n up to 64;
  - the CRC-32s of what liblzma's x86 filter makes of small buffers, encoding and decoding:
    a call at every place of every size up to 12, and two or three calls at every gap;
and the payload fuzzer's seeds (fuzz/payload-corpus: each payload with its index, and a
stored one). Run it again only to change the samples.

The samples are computed, not stored: the tests compute them the same way (sample() and
instructions() there).
"""
import lzma
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
SEEDS = os.path.join(ROOT, "fuzz", "payload-corpus")
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import pack_payload  # noqa: E402  the packer's own layout and filter

SIZE = 8192
SPLIT_SIZES = [5000, 3192]
SMALL = 64
# Call and jump opcodes, the top bytes of near addresses, and other common bytes, so that
# every case of the x86 filter's state comes up.
ALPHABET = [0xE8, 0xE9, 0x00, 0xFF, 0x48, 0x8B, 0x89, 0xC3, 0x0F, 0x85, 0x90, 0x01]


def sample(n):
    out = bytearray()
    x = 12345
    for _ in range(n):
        x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
        out.append(ALPHABET[(x >> 24) % len(ALPHABET)])
    return bytes(out)


def instructions(n):
    """Every kind of operand the split filter takes, near (moved) and not (kept), with the
    kept entry's value as a jump's displacement, among single bytes."""
    out = bytearray()
    x = 2024

    def rand():
        nonlocal x
        x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
        return x >> 16

    def opcode(kind):
        if kind == 0:
            return b"\xe8"
        if kind == 1:
            return b"\xe9"
        if kind == 2:
            return bytes([0x0F, 0x80 + rand() % 16])
        return bytes([(0x48, 0x4C)[rand() % 2], (0x89, 0x8B, 0x8D)[rand() % 3],
                      0x05 + 8 * (rand() % 8)])

    while len(out) < n:
        kind = rand() % 12
        if kind < 4:
            out += opcode(kind) + ((rand() % 96 - 48) & 0xFFFFFFFF).to_bytes(4, "little")
        elif kind < 6:
            out += opcode(rand() % 4) + bytes(ALPHABET[rand() % len(ALPHABET)] for _ in range(4))
        elif kind == 6:
            out += b"\xe9\xff\xff\xff\xff"
        else:
            out.append(ALPHABET[rand() % len(ALPHABET)])
    return bytes(out[:n])


def x86_edges():
    """Calls (E8, and E9 for some) whose operand's top byte is 0x00, 0xFF or neither, at every
    place of every size up to 12, two at gaps of 1 to 7, and three at gaps of 1 to 4."""
    out = []
    for n in range(13):
        for p in range(n):
            b = bytearray(b"\x11" * n)
            for i, v in enumerate(b"\xe8\x34\x12\x00\x00"):
                if p + i < n:
                    b[p + i] = v
            out.append(bytes(b))
    for gap in range(1, 8):
        for first in (0x00, 0xFF, 0x11):
            for second in (0x00, 0xFF, 0x11):
                b = bytearray(b"\x11" * 24)
                b[7], b[7 + gap] = first, second
                b[3], b[3 + gap] = 0xE8, 0xE9 if gap % 2 else 0xE8
                out.append(bytes(b))
    for a in range(1, 5):
        for c in range(1, 5):
            b = bytearray(b"\x00" * 24)
            b[3] = b[3 + a] = b[3 + a + c] = 0xE8
            out.append(bytes(b))
    return out


def liblzma_x86(data, encode):
    """What liblzma's x86 filter makes of data, as an encoder or as a decoder."""
    lzma1 = [{"id": lzma.FILTER_LZMA1, "preset": 0}]
    x86 = [{"id": lzma.FILTER_X86}] + lzma1
    packed = lzma.compress(data, format=lzma.FORMAT_RAW, filters=x86 if encode else lzma1)
    return lzma.decompress(packed, format=lzma.FORMAT_RAW, filters=lzma1 if encode else x86)


def array(name, data):
    lines = [f"constexpr unsigned char {name}[] = {{"]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join(f"0x{b:02x}" for b in data[i:i + 16]) + ",")
    lines.append("};")
    return lines


def main():
    data = sample(SIZE)
    lzma1 = {"id": lzma.FILTER_LZMA1, "preset": 6, "dict_size": 1 << 16, "lc": 3, "lp": 0, "pb": 2}
    stream = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_X86}, lzma1])
    # What the x86 filter made of the sample: the stream decoded without it.
    filtered = lzma.decompress(stream, format=lzma.FORMAT_RAW, filters=[lzma1])
    assert len(filtered) == SIZE and filtered != data
    properties = pack_payload.lzma_properties(lzma1)

    programs = [("vessik-widget.exe", instructions(SPLIT_SIZES[0])),
                ("vessik-meter.exe", instructions(sum(SPLIT_SIZES))[SPLIT_SIZES[0]:])]
    streams = pack_payload.split_filter([p for _, p in programs])
    for s in streams[1:]:  # operands moved and kept in every stream
        entries = {s[i:i + 4] == pack_payload.KEPT for i in range(0, len(s), 4)}
        assert entries == {True, False}
    parts = [pack_payload.compress(s, pack_payload.CODE_LZMA if i == 0 else pack_payload.ENTRY_LZMA)
             for i, s in enumerate(streams)]
    split_payload = b"".join(p for p, _ in parts)
    split_index = pack_payload.index_bytes(pack_payload.LZMA, pack_payload.SPLIT,
                                           [t for _, t in parts], programs)

    lines = [
        "// Made by make_golden.py (liblzma and the packer's split filter); do not edit.",
        f"constexpr std::size_t kGoldenSize = {SIZE};",
        f"constexpr std::uint32_t kGoldenFilteredCrc = 0x{zlib.crc32(filtered):08x};",
        "constexpr unsigned char kGoldenProperties[5] = {"
        + ", ".join(f"0x{b:02x}" for b in properties) + "};",
    ]
    lines += array("kGoldenStream", stream)
    lines.append(f"constexpr std::size_t kSplitSizes[2] = {{{SPLIT_SIZES[0]}, {SPLIT_SIZES[1]}}};")
    lines += array("kSplitIndex", split_index)
    lines += array("kSplitPayload", split_payload)
    lines.append("// Per n: the code, calls, jumps and data streams of instructions(n), size and CRC-32.")
    lines.append(f"constexpr std::uint32_t kSplitSmall[{SMALL + 1}][8] = {{")
    for n in range(SMALL + 1):
        fields = []
        for s in pack_payload.split_filter([instructions(n)]):
            fields += [str(len(s)), f"0x{zlib.crc32(s):08x}"]
        lines.append("    {" + ", ".join(fields) + "},")
    lines.append("};")
    edges = x86_edges()
    lines.append("// Per buffer of x86Edges(): liblzma's x86 filter encoding it, and decoding it.")
    lines.append(f"constexpr std::uint32_t kX86Edges[{len(edges)}][2] = {{")
    for b in edges:
        lines.append(f"    {{0x{zlib.crc32(liblzma_x86(b, True)):08x}, "
                     f"0x{zlib.crc32(liblzma_x86(b, False)):08x}}},")
    lines.append("};")
    with open(os.path.join(HERE, "golden.inc"), "w") as f:
        f.write("\n".join(lines) + "\n")

    # A fuzzer input: the index's length (two bytes), the index, then the payload.
    def seed(name, index, payload):
        os.makedirs(SEEDS, exist_ok=True)
        with open(os.path.join(SEEDS, name), "wb") as f:
            f.write(struct.pack("<H", len(index)) + index + payload)

    seed("lzma-x86", pack_payload.index_bytes(pack_payload.LZMA, pack_payload.X86,
                                             [(properties, len(stream), SIZE)],
                                             [("vessik-widget.exe", data)]), stream)
    seed("lzma-split", split_index, split_payload)
    widget, meter = data[:100], b"meter"
    seed("stored", pack_payload.index_bytes(pack_payload.STORED, pack_payload.NO_FILTER,
                                            [(bytes(5), 105, 105)],
                                            [("vessik-widget.exe", widget),
                                             ("vessik-meter.exe", meter)]), widget + meter)
    stored_split = pack_payload.split_filter([instructions(300)])
    seed("stored-split", pack_payload.index_bytes(
        pack_payload.STORED, pack_payload.SPLIT, [(bytes(5), len(s), len(s)) for s in stored_split],
        [("vessik-meter.exe", instructions(300))]), b"".join(stored_split))


if __name__ == "__main__":
    main()
