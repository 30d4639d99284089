// Reading the payload's index, decoding its stream with the LZMA SDK's decoder (the copy
// Debian's lzma-dev ships, compiled in) and checking every program.
#include "payload/payload.h"

#include <new>

#include "LzmaDec.h"
#include "payload/crc32.h"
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

// Fills out (sized to what the index says) from the LZMA stream; false when the stream is
// not exactly that: an error in it, an early end, more bytes than it holds or trailing ones.
bool decodeLzma(std::string_view stream, const Index& index, std::string& out) {
  ISzAlloc alloc{allocate, release};
  SizeT outSize = out.size();
  SizeT inSize = stream.size();
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  const SRes r = LzmaDecode(reinterpret_cast<Byte*>(out.data()), &outSize,
                            reinterpret_cast<const Byte*>(stream.data()), &inSize,
                            index.lzmaProperties.data(), LZMA_PROPS_SIZE, LZMA_FINISH_END,
                            &status, &alloc);
  if (r == SZ_ERROR_MEM) throw std::bad_alloc();
  const bool ended = status == LZMA_STATUS_FINISHED_WITH_MARK ||
                     status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK;
  return r == SZ_OK && ended && outSize == out.size() && inSize == stream.size();
}

}  // namespace

base::Result<Index> parseIndex(std::string_view bytes) {
  Reader r(bytes);
  std::string_view magic;
  if (!r.take(kMagic.size(), magic) || magic != kMagic) return malformed("is not one");
  Index index;
  std::uint8_t method = 0, filter = 0, count = 0;
  std::string_view properties;
  if (!r.number(method) || !r.number(filter) || !r.take(5, properties) || !r.number(count)) {
    return malformed("ends early");
  }
  if (method > 1 || filter > 1) return malformed("names an unknown method");
  index.method = static_cast<Method>(method);
  index.x86 = filter == 1;
  for (std::size_t i = 0; i < 5; ++i) index.lzmaProperties[i] = static_cast<std::uint8_t>(properties[i]);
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
  return index;
}

base::Result<Unpacked> unpack(std::string_view indexBytes, std::string_view stream) {
  auto index = parseIndex(indexBytes);
  if (!index) return base::unexpected(index.error());
  try {
    Unpacked u{std::move(*index), {}};
    if (u.index.method == Method::Stored) {
      if (stream.size() != u.index.total) {
        return base::fail("the payload is not the size its index says");
      }
      u.bytes.assign(stream);
    } else {
      u.bytes.resize(static_cast<std::size_t>(u.index.total));
      if (!decodeLzma(stream, u.index, u.bytes)) return base::fail("the payload does not decode");
    }
    if (u.index.x86) {
      x86Convert(reinterpret_cast<std::uint8_t*>(u.bytes.data()), u.bytes.size(),
                 X86Direction::Decode);
    }
    for (const Program& p : u.index.programs) {
      if (crc32(u.of(p)) != p.crc) return base::fail(p.name + " does not match its checksum");
    }
    return u;
  } catch (const std::bad_alloc&) {
    return base::fail("out of memory");
  }
}

}  // namespace payload
