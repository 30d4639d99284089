// Reading the payload's index, decoding its streams with the LZMA SDK's decoder (the copy
// Debian's lzma-dev ships, compiled in), undoing the filter and checking every program.
#include "payload/payload.h"

#include <algorithm>
#include <new>

#include "LzmaDec.h"
#include "payload/crc32.h"
#include "payload/split.h"
#include "payload/x86.h"

namespace payload {
namespace {

base::Unexpected<base::Error> malformed(std::string_view how) {
  return base::fail("the payload's index " + std::string(how));
}

// Takes little-endian fields off the front of the index.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  bool take(std::size_t n, std::string_view& out) {
    if (s_.size() < n) return false;
    out = s_.substr(0, n);
    s_.remove_prefix(n);
    return true;
  }
  template <class T>
  bool number(T& out) {
    std::string_view b;
    if (!take(sizeof(T), b)) return false;
    out = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) {
      out = static_cast<T>(out << 8 | static_cast<unsigned char>(b[i]));
    }
    return true;
  }
  bool done() const { return s_.empty(); }

 private:
  std::string_view s_;
};

bool printableName(std::string_view name) {
  for (char c : name) {
    if (c < 0x21 || c > 0x7E || c == '\\' || c == '/' || c == ':') return false;
  }
  return name != "." && name != "..";
}

void* allocate(void*, std::size_t size) { return ::operator new(size, std::nothrow); }
void release(void*, void* p) { ::operator delete(p); }

// Fills out with the s.size bytes of an LZMA stream; false when the stream is not exactly
// that: an error in it, an early end, more bytes than it holds or trailing ones.
bool decodeLzma(std::string_view packed, const Stream& s, std::uint8_t* out) {
  ISzAlloc alloc{allocate, release};
  SizeT outSize = s.size;
  SizeT inSize = packed.size();
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  const SRes r =
      LzmaDecode(out, &outSize, reinterpret_cast<const Byte*>(packed.data()), &inSize,
                 s.lzmaProperties.data(), LZMA_PROPS_SIZE, LZMA_FINISH_END, &status, &alloc);
  if (r == SZ_ERROR_MEM) throw std::bad_alloc();
  const bool ended =
      status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK;
  return r == SZ_OK && ended && outSize == s.size && inSize == packed.size();
}

// Takes the streams off the front of the payload in turn and decodes each.
class Streams {
 public:
  Streams(const Index& index, std::string_view payload) : index_(index), rest_(payload) {}
  bool decode(const Stream& s, std::uint8_t* out) {
    const std::string_view packed = rest_.substr(0, s.packed);
    rest_.remove_prefix(packed.size());
    if (index_.method == Method::Lzma) return decodeLzma(packed, s, out);
    std::copy(packed.begin(), packed.end(), out);  // a stored stream is its size
    return true;
  }

 private:
  const Index& index_;
  std::string_view rest_;
};

// Whether the streams' sizes can be what the filter makes of the programs. Split: entries in
// fours, the code and the entries each no more than the programs, and together at least as
// much (each moved operand's four bytes leave the code for an entry).
bool streamsFit(const Index& index) {
  if (index.filter != Filter::Split) return index.streams[0].size == index.total;
  std::uint64_t entries = 0;
  for (std::size_t i = 1; i < index.streams.size(); ++i) {
    if (index.streams[i].size % 4 != 0) return false;
    entries += index.streams[i].size;
  }
  const std::uint64_t code = index.streams[0].size;
  return code <= index.total && entries <= index.total && code + entries >= index.total;
}

// Decodes every stream and undoes the filter into bytes, sized to the programs.
bool decodeAll(const Index& index, std::string_view payload, std::string& bytes) {
  bytes.resize(static_cast<std::size_t>(index.total));
  auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
  Streams streams(index, payload);
  if (index.filter != Filter::Split) {
    if (!streams.decode(index.streams[0], out)) return false;
    if (index.filter == Filter::X86) x86Convert(out, bytes.size(), X86Direction::Decode);
    return true;
  }
  // The code goes to the end of the buffer and the programs are rebuilt from its front: what
  // is written never overtakes what is still to be read (in a damaged payload it may, and
  // garbles only bytes of the buffer, which the checksums then refuse). Only the entries
  // take memory of their own.
  const Stream& code = index.streams[0];
  std::uint8_t* codeAt = out + (bytes.size() - code.size);
  if (!streams.decode(code, codeAt)) return false;
  SplitStreams in{codeAt, code.size, {}};
  std::size_t entriesSize = 0;
  for (std::size_t i = 1; i < index.streams.size(); ++i) entriesSize += index.streams[i].size;
  std::string entries(entriesSize, '\0');
  std::size_t at = 0;
  for (std::size_t i = 1; i < index.streams.size(); ++i) {
    const Stream& s = index.streams[i];
    if (!streams.decode(s, reinterpret_cast<std::uint8_t*>(entries.data()) + at)) return false;
    in.entries[i - 1] = std::string_view(entries).substr(at, s.size);
    at += s.size;
  }
  for (const Program& p : index.programs) {
    if (!splitDecode(in, out + p.offset, static_cast<std::size_t>(p.size))) return false;
  }
  return in.empty();
}

}  // namespace

base::Result<Index> parseIndex(std::string_view bytes) {
  Reader r(bytes);
  std::string_view magic;
  if (!r.take(kMagic.size(), magic) || magic != kMagic) return malformed("is not one");
  Index index;
  std::uint8_t method = 0, filter = 0, count = 0;
  if (!r.number(method) || !r.number(filter)) return malformed("ends early");
  if (method > 1 || filter > 2) return malformed("names an unknown method");
  index.method = static_cast<Method>(method);
  index.filter = static_cast<Filter>(filter);
  index.streams.resize(index.filter == Filter::Split ? 1 + kEntryStreams : 1);
  for (Stream& s : index.streams) {
    std::string_view properties;
    if (!r.take(5, properties) || !r.number(s.packed) || !r.number(s.size)) {
      return malformed("ends early");
    }
    std::copy(properties.begin(), properties.end(), s.lzmaProperties.begin());
    if (index.method == Method::Stored &&
        (s.packed != s.size || properties != std::string_view("\0\0\0\0\0", 5))) {
      return malformed("gives a stored stream the fields of LZMA");
    }
    if (s.size > kMaxTotalBytes) return malformed("claims too many bytes");
  }
  if (!r.number(count)) return malformed("ends early");
  if (count == 0 || count > kMaxPrograms) return malformed("holds no or too many programs");
  for (std::uint8_t i = 0; i < count; ++i) {
    Program p;
    std::uint8_t length = 0;
    std::string_view name;
    if (!r.number(length) || !r.take(length, name) || !r.number(p.size) || !r.number(p.crc)) {
      return malformed("ends early");
    }
    if (length == 0 || length > kMaxNameBytes || !printableName(name)) {
      return malformed("holds a bad name");
    }
    for (const Program& other : index.programs) {
      if (other.name == name) return malformed("names a program twice");
    }
    if (p.size > kMaxTotalBytes - index.total) return malformed("claims too many bytes");
    p.offset = index.total;
    index.total += p.size;
    p.name = name;
    index.programs.push_back(std::move(p));
  }
  if (!r.done()) return malformed("goes on after its last program");
  if (!streamsFit(index)) return malformed("gives its streams sizes its programs cannot have");
  return index;
}

base::Result<Unpacked> unpack(std::string_view indexBytes, std::string_view payload) {
  auto index = parseIndex(indexBytes);
  if (!index) return base::unexpected(index.error());
  std::uint64_t packed = 0;
  for (const Stream& s : index->streams) packed += s.packed;
  if (packed != payload.size()) return base::fail("the payload is not the size its index says");
  try {
    Unpacked u{std::move(*index), {}};
    if (!decodeAll(u.index, payload, u.bytes)) return base::fail("the payload does not decode");
    for (const Program& p : u.index.programs) {
      if (crc32(u.of(p)) != p.crc) return base::fail(p.name + " does not match its checksum");
    }
    return u;
  } catch (const std::bad_alloc&) {
    return base::fail("out of memory");
  }
}

}  // namespace payload
