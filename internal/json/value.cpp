// JSON values: building, reading and changing them, and freeing a document without
// recursion (Storage::destroy).
#include <algorithm>
#include <new>

#include "json/arena.h"
#include "json/json.h"
#include "json/storage.h"

namespace json {

namespace {

std::uint64_t wordAt(const char* slots, std::size_t i) {
  std::uint64_t w;
  std::memcpy(&w, slots + i * sizeof w, sizeof w);
  return w;
}

void putWord(char* slots, std::size_t i, std::uint64_t w) {
  std::memcpy(slots + i * sizeof w, &w, sizeof w);
}

}  // namespace

void* Storage::allocate(std::size_t n) {
  void* p = ::operator new(n);
  if (reinterpret_cast<std::uintptr_t>(p) > kPayload) {
    ::operator delete(p);
    throw std::bad_alloc();
  }
  return p;
}

Block* Storage::allocateBlock(std::size_t itemBytes, std::size_t capacity, bool ownsPages) {
  // More items than a block can count is memory that cannot be had, like any other.
  if (capacity > kMaxCount) throw std::bad_alloc();
  const std::size_t prefix = ownsPages ? sizeof(Owned) : 0;
  char* p = static_cast<char*>(allocate(prefix + sizeof(Block) + itemBytes * capacity));
  auto* b = reinterpret_cast<Block*>(p + prefix);
  b->count = 0;
  b->capacity = static_cast<std::uint32_t>(capacity);
  if (ownsPages) {
    new (owned(b)) Owned{nullptr, nullptr};
    b->capacity |= kOwnsPages;
  }
  return b;
}

void Storage::releaseBlock(Block* b) noexcept {
  if ((b->capacity & kOwnsPages) == 0) {
    release(b);
    return;
  }
  Owned* o = owned(b);
  releasePages(o->pages);
  delete o->source;
  release(o);
}

std::uint64_t Storage::ownedString(std::string_view s) {
  if (s.size() <= kMaxInline) return inlineString(s);
  auto* h = static_cast<HeapString*>(allocate(sizeof(HeapString) + s.size()));
  h->size = s.size();
  h->quoted = 0;
  std::memcpy(h + 1, s.data(), s.size());
  return makePointer(kHeapString, h);
}

// A block being emptied keeps the containers still to be emptied in its first item words,
// its count says how many, and the word after them links to the block it was found in.
// Descending takes the last of them, whose word then holds the link. A block in a page is
// emptied but not freed: its pages go with the top-level block, which is emptied last.
// Given the pages, it is given back to them, and blocks with nothing to free are walked
// too, for the blocks in them.
void Storage::destroy(std::uint64_t bits, Arena* pages) noexcept {
  if (!isTagged(bits)) return;
  if (tag(bits) == kHeapString) {
    release(pointer<void>(bits));
    return;
  }
  const std::uint64_t ignored = pages ? kNothingToFree : 0;
  if (!needsFreeing(bits & ~ignored)) return;
  std::uint64_t link = 0;
  bool fresh = true;
  std::size_t pending = 0;
  while (true) {
    Block* b = block(bits);
    char* slots = reinterpret_cast<char*>(b + 1);
    if (fresh) {
      const std::size_t n = b->count * (tag(bits) == kObject ? 2 : 1);
      pending = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t w = wordAt(slots, i);
        if (!needsFreeing(w & ~ignored)) continue;
        if (tag(w) == kHeapString) {
          release(pointer<void>(w));
        } else {
          putWord(slots, pending++, w);
        }
      }
    }
    if (pending == 0) {
      if ((bits & kInPage) == 0) {
        releaseBlock(b);
      } else if (pages) {
        const std::size_t item = tag(bits) == kObject ? sizeof(Member) : sizeof(Value);
        pages->giveBack(b, sizeof(Block) + b->capacity * item);
      }
      if (link == 0) return;
      bits = link;
      b = block(bits);
      pending = b->count;
      link = wordAt(reinterpret_cast<char*>(b + 1), pending);
      fresh = false;
      continue;
    }
    const std::uint64_t child = wordAt(slots, pending - 1);
    putWord(slots, pending - 1, link);
    b->count = static_cast<std::uint32_t>(pending - 1);
    link = bits;
    bits = child;
    fresh = true;
  }
}

void Value::destroy(std::uint64_t bits) noexcept { Storage::destroy(bits); }

Value::Value(bool b) noexcept : bits_(Storage::make(Storage::kLiteral, b ? 2 : 1)) {}

Value::Value(double n) noexcept
    : bits_(n != n ? 0x7FF8000000000000ull : std::bit_cast<std::uint64_t>(n)) {}

Value::Value(std::string_view s) : bits_(Storage::ownedString(s)) {}

Value Value::array(std::vector<Value> elements) {
  if (elements.empty()) return Storage::fromBits(Storage::make(Storage::kArray, 0));
  Block* b = Storage::allocateBlock(sizeof(Value), elements.size());
  Value* items = Storage::items(b);
  for (std::size_t i = 0; i < elements.size(); ++i) new (&items[i]) Value(std::move(elements[i]));
  b->count = b->capacity;
  return Storage::fromBits(Storage::makePointer(Storage::kArray, b));
}

Value Value::object(std::vector<std::pair<std::string, Value>> members) {
  Value v = Storage::fromBits(Storage::make(Storage::kObject, 0));
  if (members.empty()) return v;
  Block* b = Storage::allocateBlock(sizeof(Member), members.size());
  Storage::bits(v) = Storage::makePointer(Storage::kObject, b);
  Member* m = Storage::members(b);
  // Counted as they are made, so a failing key allocation frees what was made.
  for (auto& [key, value] : members) {
    Value k(key);
    new (&m[b->count]) Member(std::move(k), std::move(value));
    ++b->count;
  }
  // Stable, so the last of equal keys is the one given last.
  std::stable_sort(m, m + b->count, Storage::KeyLess());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < b->count; ++i) {
    if (i + 1 < b->count && m[i].key() == m[i + 1].key()) {
      Member dropped = std::move(m[i]);
      continue;
    }
    if (kept != i) m[kept] = std::move(m[i]);
    ++kept;
  }
  b->count = static_cast<std::uint32_t>(kept);
  return v;
}

Kind Value::kind() const noexcept {
  if (!Storage::isTagged(bits_)) return Kind::Number;
  switch (Storage::tag(bits_)) {
    case Storage::kLiteral:
      return bits_ == kNullBits ? Kind::Null : Kind::Bool;
    case Storage::kArray:
      return Kind::Array;
    case Storage::kObject:
      return Kind::Object;
    default:
      return Kind::String;
  }
}

bool Value::boolean() const noexcept { return bits_ == Storage::make(Storage::kLiteral, 2); }

double Value::number() const noexcept {
  return Storage::isTagged(bits_) ? 0 : std::bit_cast<double>(bits_);
}

std::string_view Value::string() const noexcept {
  return kind() == Kind::String ? Storage::stringOf(bits_) : std::string_view();
}

std::span<const Value> Value::elements() const noexcept {
  if (Storage::tag(bits_) != Storage::kArray || (bits_ & Storage::kPayload) == 0) return {};
  Block* b = Storage::block(bits_);
  return {Storage::items(b), b->count};
}

std::span<const Member> Value::members() const noexcept {
  if (Storage::tag(bits_) != Storage::kObject || (bits_ & Storage::kPayload) == 0) return {};
  Block* b = Storage::block(bits_);
  return {Storage::members(b), b->count};
}

namespace {

const Member* lowerBound(std::span<const Member> ms, std::string_view key) {
  return std::lower_bound(ms.data(), ms.data() + ms.size(), key,
                          [](const Member& m, std::string_view k) { return m.key() < k; });
}

// A copy of an object's block of its own with room for more members; what it owns goes
// with it.
Block* grow(Block* old, std::size_t capacity) {
  const bool owns = (old->capacity & Storage::kOwnsPages) != 0;
  void* start = owns ? static_cast<void*>(Storage::owned(old)) : old;
  Block* b = Storage::allocateBlock(sizeof(Member), capacity, owns);
  if (owns) *Storage::owned(b) = *Storage::owned(old);
  Member* from = Storage::members(old);
  Member* to = Storage::members(b);
  for (std::size_t i = 0; i < old->count; ++i) new (&to[i]) Member(std::move(from[i]));
  b->count = old->count;
  Storage::release(start);
  return b;
}

}  // namespace

const Value* Value::find(std::string_view key) const noexcept {
  const auto ms = members();
  const Member* it = lowerBound(ms, key);
  return it != ms.data() + ms.size() && it->key() == key ? &it->value() : nullptr;
}

void Value::set(std::string_view key, Value v) {
  if (Storage::tag(bits_) != Storage::kObject) *this = object();
  const auto ms = members();
  const Member* it = lowerBound(ms, key);
  const std::size_t at = static_cast<std::size_t>(it - ms.data());
  if (at < ms.size() && it->key() == key) {
    Storage::value(const_cast<Member&>(*it)) = std::move(v);
    return;
  }
  Value k(key);
  Block* b = Storage::block(bits_);
  if (b == nullptr) {
    b = Storage::allocateBlock(sizeof(Member), 4);
    bits_ = Storage::makePointer(Storage::kObject, b);
  } else if (b->count == (b->capacity & Storage::kMaxCount)) {
    b = grow(b, std::size_t{b->count} + b->count / 8 + 4);
    bits_ = Storage::makePointer(Storage::kObject, b);
  }
  Member* m = Storage::members(b);
  const std::size_t n = b->count;
  if (at == n) {
    new (&m[n]) Member(std::move(k), std::move(v));
  } else {
    new (&m[n]) Member(std::move(m[n - 1]));
    std::move_backward(m + at, m + n - 1, m + n);
    m[at] = Member(std::move(k), std::move(v));
  }
  ++b->count;
}

bool Value::erase(std::string_view key) noexcept {
  const auto ms = members();
  const Member* it = lowerBound(ms, key);
  if (it == ms.data() + ms.size() || it->key() != key) return false;
  Block* b = Storage::block(bits_);
  Member* m = Storage::members(b);
  const std::size_t at = static_cast<std::size_t>(it - ms.data());
  { Member gone = std::move(m[at]); }
  std::move(m + at + 1, m + b->count, m + at);
  --b->count;
  return true;
}

}  // namespace json
