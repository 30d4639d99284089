#!/usr/bin/env python3
"""The packer, run as the build runs it: the payload decodes to the programs, the smaller
filter is the one chosen, every stream's dictionary holds the whole stream, operands move
only where they look real, and --describe says what an index holds. And its split filter
still makes what setup's decoder is tested on (tests/internal/payload/golden.inc)."""
import lzma
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PACKER = os.path.join(ROOT, "scripts", "pack_payload.py")
GOLDEN = os.path.join(ROOT, "tests", "internal", "payload")
sys.path.insert(0, os.path.join(ROOT, "scripts"))
sys.path.insert(0, GOLDEN)
import make_golden  # noqa: E402
import pack_payload  # noqa: E402


def golden_array(name):
    """The numbers of an array in golden.inc."""
    with open(os.path.join(GOLDEN, "golden.inc")) as f:
        text = f.read()
    body = re.search(r"\b" + name + r"\b[^=]*= \{(.*?)\};", text, re.S).group(1)
    return [int(v, 0) for v in re.findall(r"0x[0-9a-f]+|\b\d+\b", body)]


def code_like(n, seed):
    """Calls and jumps to near places among other bytes, as in a program's code."""
    r = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        kind = r.randrange(6)
        if kind < 2:
            out += bytes([0xE8 + kind]) + struct.pack("<i", r.randrange(-4000, 4000))
        elif kind == 2:
            out += b"\x48\x8d\x05" + struct.pack("<i", r.randrange(-4000, 4000))
        else:
            out += bytes(r.choice([0x48, 0x89, 0xC3, 0x8B, 0x00, 0x90]) for _ in range(3))
    return bytes(out[:n])


class Packed:
    """What the packer wrote for programs ((name, bytes) pairs)."""

    def __init__(self, programs, stored=False):
        with tempfile.TemporaryDirectory() as d:
            args = [sys.executable, PACKER, "--payload", os.path.join(d, "p"),
                    "--index", os.path.join(d, "i")] + (["--stored"] if stored else [])
            for name, content in programs:
                path = os.path.join(d, name)
                with open(path, "wb") as f:
                    f.write(content)
                args.append(f"{name}={path}")
            subprocess.run(args, check=True)
            with open(os.path.join(d, "p"), "rb") as f:
                self.payload = f.read()
            with open(os.path.join(d, "i"), "rb") as f:
                self.index = f.read()
            self.describe = subprocess.run([sys.executable, PACKER, "--describe",
                                            os.path.join(d, "i")], check=True,
                                           capture_output=True, text=True).stdout
        assert self.index[:8] == pack_payload.MAGIC
        self.method, self.filter = self.index[8], self.index[9]
        count = 4 if self.filter == pack_payload.SPLIT else 1
        self.streams = [struct.unpack_from("<BIII", self.index, 10 + 13 * i) for i in range(count)]
        self.sizes = [len(c) for _, c in programs]

    def parts(self):
        at, out = 0, []
        for _, _, packed, _ in self.streams:
            out.append(self.payload[at:at + packed])
            at += packed
        assert at == len(self.payload)
        return out

    def decoded(self):
        streams = []
        for (props, dictionary, _, size), part in zip(self.streams, self.parts()):
            if self.method == pack_payload.STORED:
                streams.append(part)
                continue
            f = {"id": lzma.FILTER_LZMA1, "lc": props % 9, "lp": props // 9 % 5,
                 "pb": props // 45, "dict_size": dictionary}
            filters = [{"id": lzma.FILTER_X86}, f] if self.filter == pack_payload.X86 else [f]
            streams.append(lzma.decompress(part, format=lzma.FORMAT_RAW, filters=filters))
            assert len(streams[-1]) == size
        if self.filter == pack_payload.SPLIT:
            return pack_payload.split_unfilter(streams, self.sizes)
        return streams[0]


class PackPayloadTest(unittest.TestCase):
    def test_each_filter_decodes_to_the_programs_and_the_smaller_is_chosen(self):
        # Random bytes hold no operand worth moving, code does.
        noise = random.Random(3).randbytes(30000)
        cases = [("noise", [("a.exe", noise)], pack_payload.X86),
                 ("code", [("a.exe", code_like(30000, 1)), ("b.exe", code_like(20000, 2))],
                  pack_payload.SPLIT)]
        for what, programs, chosen in cases:
            with self.subTest(what):
                p = Packed(programs)
                self.assertEqual(p.filter, chosen)
                self.assertEqual(p.decoded(), b"".join(c for _, c in programs))
                data = [c for _, c in programs]
                x86 = len(pack_payload.x86_filter(b"".join(data))[0])
                split = sum(len(pack_payload.compress(s, pack_payload.CODE_LZMA if i == 0 else
                                                      pack_payload.ENTRY_LZMA)[0])
                            for i, s in enumerate(pack_payload.split_filter(data)))
                self.assertEqual(len(p.payload), min(x86, split))

    def test_every_dictionary_holds_its_whole_stream(self):
        # The second program repeats the first from 150 KB back: only a dictionary that
        # reaches that far stores it once.
        first = random.Random(5).randbytes(150000)
        p = Packed([("a.exe", first), ("b.exe", first)])
        self.assertLess(len(p.payload), len(first) * 1.05)
        for props, dictionary, _, size in p.streams:
            self.assertGreaterEqual(dictionary, size)
        self.assertEqual(p.decoded(), first + first)

    def test_stored_programs_are_the_payload(self):
        p = Packed([("a.exe", b"abc"), ("b.exe", b"de")], stored=True)
        self.assertEqual((p.method, p.filter), (pack_payload.STORED, pack_payload.NO_FILTER))
        self.assertEqual(p.streams, [(0, 0, 5, 5)])
        self.assertEqual(p.payload, b"abcde")

    def test_operands_move_only_where_they_look_real(self):
        # A PE image whose one code section lies at 0x100-0x200 of its 0x300 bytes.
        image = bytearray(0x300)
        image[:2] = b"MZ"
        struct.pack_into("<I", image, 0x3C, 0x40)
        image[0x40:0x44] = b"PE\0\0"
        struct.pack_into("<HH12xH", image, 0x44, 0x8664, 1, 0)
        struct.pack_into("<II", image, 0x58 + 16, 0x100, 0x100)
        struct.pack_into("<I", image, 0x58 + 36, 0x20)

        def put(at, opcode, target):
            end = at + len(opcode) + 4
            image[at:end] = opcode + struct.pack("<i", target - end)

        put(0x120, b"\xe8", 0x150)           # a call into the code: moved
        put(0x125, b"\xe8", 0x250)           # a call out of it: kept
        put(0x170, b"\xe8", 0x200)           # to the code's end: kept
        put(0x175, b"\xe8", 0x100)           # to its start: moved
        put(0x250, b"\xe9", 0x150)           # a jump from outside the code: kept
        put(0x130, b"\x48\x8d\x05", 0x280)   # a data reference into the image: moved
        put(0x140, b"\x48\x8b\x05", 0x300)   # one past its end: kept
        put(0x160, b"\xe9", 0x164)           # back by one, the value that says kept: kept
        streams = pack_payload.split_filter([bytes(image)])
        kept = pack_payload.KEPT
        self.assertEqual(streams[pack_payload.CALLS],
                         struct.pack(">I", 0x150) + kept + kept + struct.pack(">I", 0x100))
        self.assertEqual(streams[pack_payload.JUMPS], kept + kept)
        self.assertEqual(streams[pack_payload.DATA], struct.pack(">I", 0x280) + kept)
        self.assertEqual(pack_payload.split_unfilter(streams, [len(image)]), bytes(image))

    def test_the_split_filter_makes_what_setup_is_tested_on(self):
        small = golden_array("kSplitSmall")
        for n in range(len(small) // 8):
            with self.subTest(n=n):
                fields = []
                for stream in pack_payload.split_filter([make_golden.instructions(n)]):
                    fields += [len(stream), zlib.crc32(stream)]
                self.assertEqual(fields, small[8 * n:8 * n + 8])
        # The two programs, whatever liblzma made of their streams.
        index, payload = bytes(golden_array("kSplitIndex")), bytes(golden_array("kSplitPayload"))
        sizes = golden_array("kSplitSizes")
        both = make_golden.instructions(sum(sizes))
        streams = pack_payload.split_filter([both[:sizes[0]], both[sizes[0]:]])
        at = 0
        for i, stream in enumerate(streams):
            props, dictionary, packed, size = struct.unpack_from("<BIII", index, 10 + 13 * i)
            f = {"id": lzma.FILTER_LZMA1, "lc": props % 9, "lp": props // 9 % 5,
                 "pb": props // 45, "dict_size": dictionary}
            self.assertEqual(lzma.decompress(payload[at:at + packed], format=lzma.FORMAT_RAW,
                                             filters=[f]), stream)
            at += packed

    def test_describe_names_the_filter_and_each_stream(self):
        p = Packed([("a.exe", code_like(20000, 4))])
        lines = p.describe.splitlines()
        self.assertEqual(lines[0], "method LZMA, filter split")
        self.assertEqual([line.split()[0] for line in lines[1:]], pack_payload.STREAM_NAMES)
        self.assertIn("lc=3 lp=0 pb=2", lines[1])
        self.assertIn("nice_len=64 mf=bt4", lines[1])
        self.assertIn("lc=0 lp=2 pb=2", lines[2])


if __name__ == "__main__":
    unittest.main()
