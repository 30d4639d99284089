// Arbitrary bytes as a payload and its index never crash the installer's check: an input
// is the index's length (two bytes, little-endian), the index, then the payload. What the
// check accepts holds exactly the programs the index names, each matching its checksum;
// the x86 filter's decoding undoes its encoding of any bytes, and the split filter's
// decoding, in place as setup does it, undoes its encoding of any bytes taken as two
// programs. The seeds in fuzz/payload-corpus (made by tests/internal/payload/make_golden.py)
// are LZMA payloads after each filter, a stored payload and stored split streams, each with
// its index.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "payload/crc32.h"
#include "payload/payload.h"
#include "payload/split.h"
#include "payload/x86.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.size() < 2) return 0;
  const std::size_t indexSize = data[0] | std::size_t{data[1]} << 8;
  in.remove_prefix(2);
  const std::string_view index = in.substr(0, indexSize);
  const std::string_view stream = in.substr(index.size());

  auto unpacked = payload::unpack(index, stream);
  if (unpacked) {
    auto parsed = payload::parseIndex(index);
    if (!parsed || parsed->programs.size() != unpacked->index.programs.size()) std::abort();
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < parsed->programs.size(); ++i) {
      const auto& p = parsed->programs[i];
      const auto& taken = unpacked->index.programs[i];
      if (taken.name != p.name || taken.offset != offset || taken.size != p.size) std::abort();
      if (unpacked->of(taken).size() != p.size) std::abort();
      if (payload::crc32(unpacked->of(taken)) != p.crc) std::abort();
      offset += p.size;
    }
    if (offset != unpacked->bytes.size()) std::abort();
  }

  std::string bytes(in);
  auto* b = reinterpret_cast<std::uint8_t*>(bytes.data());
  payload::x86Convert(b, bytes.size(), payload::X86Direction::Encode);
  payload::x86Convert(b, bytes.size(), payload::X86Direction::Decode);
  if (bytes != in) std::abort();

  // Two programs, split where the first byte says.
  const std::size_t cut = in.empty() ? 0 : static_cast<unsigned char>(in[0]) % (in.size() + 1);
  const std::string_view programs[] = {in.substr(0, cut), in.substr(cut)};
  const auto streams = payload::splitEncode(programs);
  std::string out(in.size(), '\0');
  auto* o = reinterpret_cast<std::uint8_t*>(out.data());
  const std::size_t codeAt = out.size() - streams[0].size();
  std::copy(streams[0].begin(), streams[0].end(),
            out.begin() + static_cast<std::ptrdiff_t>(codeAt));
  payload::SplitStreams split{o + codeAt, streams[0].size(), {streams[1], streams[2], streams[3]}};
  if (!payload::splitDecode(split, o, cut) ||
      !payload::splitDecode(split, o + cut, in.size() - cut) || !split.empty() || out != in) {
    std::abort();
  }
  return 0;
}
