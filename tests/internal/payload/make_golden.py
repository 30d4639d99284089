#!/usr/bin/env python3
"""Writes golden.inc beside itself: a sample of machine-code-like bytes packed by liblzma
(the packer's encoder) through its x86 filter and LZMA1, as the packer does it, for the
payload tests to decode with setup's own decoder; and the payload fuzzer's seeds
(fuzz/payload-corpus: that stream and a stored payload, each with its index). Run it again
only to change the sample.

The sample is computed, not stored: the tests compute it the same way (sample() there).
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
from pack_payload import index_bytes, lzma_properties  # noqa: E402  the packer's own layout

SIZE = 8192
# Call and jump opcodes, the top bytes of near addresses, and other common bytes, so that
# every case of the filter's state comes up.
ALPHABET = [0xE8, 0xE9, 0x00, 0xFF, 0x48, 0x8B, 0x89, 0xC3, 0x0F, 0x85, 0x90, 0x01]


def sample(n):
    out = bytearray()
    x = 12345
    for _ in range(n):
        x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
        out.append(ALPHABET[(x >> 24) % len(ALPHABET)])
    return bytes(out)


def main():
    data = sample(SIZE)
    lzma1 = {"id": lzma.FILTER_LZMA1, "preset": 6, "dict_size": 1 << 16, "lc": 3, "lp": 0, "pb": 2}
    stream = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_X86}, lzma1])
    # What the x86 filter made of the sample: the stream decoded without it.
    filtered = lzma.decompress(stream, format=lzma.FORMAT_RAW, filters=[lzma1])
    assert len(filtered) == SIZE and filtered != data
    lines = [
        "// Made by make_golden.py (liblzma's x86 filter and LZMA1); do not edit.",
        f"constexpr std::size_t kGoldenSize = {SIZE};",
        f"constexpr std::uint32_t kGoldenFilteredCrc = 0x{zlib.crc32(filtered):08x};",
        "constexpr unsigned char kGoldenProperties[5] = {0x5d, 0x00, 0x00, 0x01, 0x00};",
        "constexpr unsigned char kGoldenStream[] = {",
    ]
    for i in range(0, len(stream), 16):
        lines.append("    " + ", ".join(f"0x{b:02x}" for b in stream[i:i + 16]) + ",")
    lines.append("};")
    with open(os.path.join(HERE, "golden.inc"), "w") as f:
        f.write("\n".join(lines) + "\n")

    # A fuzzer input: the index's length (two bytes), the index, then the stream.
    def seed(name, method, x86, properties, stream, programs):
        index = index_bytes(method, x86, properties, programs)
        os.makedirs(SEEDS, exist_ok=True)
        with open(os.path.join(SEEDS, name), "wb") as f:
            f.write(struct.pack("<H", len(index)) + index + stream)

    seed("lzma-x86", 1, 1, lzma_properties(1 << 16), stream, [("vessik-widget.exe", data)])
    widget, meter = data[:100], b"meter"
    seed("stored", 0, 0, bytes(5), widget + meter,
         [("vessik-widget.exe", widget), ("vessik-meter.exe", meter)])


if __name__ == "__main__":
    main()
