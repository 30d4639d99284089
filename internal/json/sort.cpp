// The byte-order sort of an object's members: insertion for small objects; for large ones
// an American flag sort of eight key bytes per member, which reads the keys themselves
// only for equal bytes.
#include "json/sort.h"

#include <algorithm>
#include <string_view>

namespace json {
namespace {

// Sorts by bytes, a byte at a time from the highest, in place (American flag sort); the
// levels are at most eight. Small buckets, and those whose bytes are all equal, go to
// less, which orders by the bytes and then by the keys themselves.
template <class Order, class Less>
void sortByBytes(Order* a, std::size_t n, int shift, const Less& less) {
  if (n < 32) {
    std::sort(a, a + n, less);
    return;
  }
  auto digit = [&](const Order& x) { return static_cast<std::size_t>(x.bytes >> shift) & 0xFF; };
  std::size_t start[257] = {};
  for (std::size_t i = 0; i < n; ++i) ++start[digit(a[i]) + 1];
  for (std::size_t d = 0; d < 256; ++d) start[d + 1] += start[d];
  std::size_t next[256];
  std::copy(start, start + 256, next);
  // Each element goes straight to its bucket, the one it displaces goes on to its own.
  for (std::size_t d = 0; d < 256; ++d) {
    while (next[d] < start[d + 1]) {
      Order x = a[next[d]];
      for (std::size_t e = digit(x); e != d; e = digit(x)) std::swap(x, a[next[e]++]);
      a[next[d]++] = x;
    }
  }
  for (std::size_t d = 0; d < 256; ++d) {
    Order* bucket = a + start[d];
    const std::size_t size = start[d + 1] - start[d];
    if (size < 2) continue;
    if (shift == 0) {
      std::sort(bucket, bucket + size, less);
    } else {
      sortByBytes(bucket, size, shift - 8, less);
    }
  }
}

}  // namespace

void sortByInsertion(WordPair* pairs, std::size_t count) {
  for (std::size_t i = 1; i < count; ++i) {
    if (!Storage::keyLess(pairs[i].key, pairs[i - 1].key)) continue;
    const WordPair x = pairs[i];
    std::size_t j = i;
    do {
      pairs[j] = pairs[j - 1];
      --j;
    } while (j > 0 && Storage::keyLess(x.key, pairs[j - 1].key));
    pairs[j] = x;
  }
}

// Sorting members by reading their keys would jump all over memory. Instead `out` first
// holds, for each member, eight bytes of its key past the prefix that all keys share, and
// its number; only equal copies make the sort read keys. Then each place takes its member.
void placeSorted(Member* out, WordStack& words, std::size_t base, std::size_t count) {
  struct Order {
    std::uint64_t bytes;  // big-endian, so that integer order is byte order
    std::uint64_t member;
  };
  static_assert(sizeof(Order) == sizeof(Member));
  auto keyOf = [&](std::size_t member) { return Storage::stringOf(words[base + 2 * member]); };
  const std::string_view first = keyOf(0);
  std::size_t shared = first.size();
  for (std::size_t j = 1; j < count && shared > 0; ++j) {
    const std::string_view k = keyOf(j);
    std::size_t n = 0;
    while (n < shared && n < k.size() && k[n] == first[n]) ++n;
    shared = n;
  }
  auto* order = reinterpret_cast<Order*>(out);
  for (std::size_t j = 0; j < count; ++j) {
    const std::string_view k = keyOf(j);
    std::uint64_t bytes = 0;
    for (std::size_t i = shared; i < shared + 8; ++i) {
      bytes = bytes << 8 | (i < k.size() ? static_cast<unsigned char>(k[i]) : 0);
    }
    new (&order[j]) Order{bytes, j};
  }
  sortByBytes(order, count, 56, [&](const Order& x, const Order& y) {
    return x.bytes != y.bytes ? x.bytes < y.bytes : keyOf(x.member) < keyOf(y.member);
  });
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t j = order[i].member;
    Storage::construct(&out[i], Storage::fromBits(words[base + 2 * j]),
                       Storage::fromBits(words[base + 2 * j + 1]));
  }
}

}  // namespace json
