// The pages of a document being read: its short strings and small blocks, allocated one
// after the other in pages of 64 KB, which the document's top-level block then owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "json/storage.h"

namespace json {

// The last allocation can be taken back. A block given back elsewhere in the pages (the
// value of a repeated key, read earlier) is kept for the next block of its size.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { Storage::releasePages(pages_); }

  char* allocate(std::size_t n, std::size_t align) {
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(top_) + align - 1) & ~(align - 1);
    if (pages_ == nullptr || at + n > reinterpret_cast<std::uintptr_t>(end_)) {
      return allocateInNewPage(n);
    }
    top_ = reinterpret_cast<char*>(at + n);
    return reinterpret_cast<char*>(at);
  }
  // A block of n bytes, a multiple of 8 up to Storage::kMaxPagedBlock.
  char* allocateBlock(std::size_t n) {
    if (Free* f = free_[n / 8]) {
      free_[n / 8] = f->next;
      return reinterpret_cast<char*>(f);
    }
    return allocate(n, 8);
  }
  // Takes back [p, p + n) when it is the last allocation.
  void takeBack(const char* p, std::size_t n) {
    if (p + n == top_) top_ = const_cast<char*>(p);
  }
  // Takes back a block from allocateBlock that holds nothing any more, or keeps it.
  void giveBack(Block* b, std::size_t n);
  bool used() const { return pages_ != nullptr; }
  // The pages, for the top-level block to own.
  Page* release() {
    top_ = end_ = nullptr;
    return std::exchange(pages_, nullptr);
  }

 private:
  // n bytes at the start of a fresh page, which any alignment asked for fits.
  char* allocateInNewPage(std::size_t n);

  // A block given back, in its first bytes.
  struct Free {
    Free* next;
  };

  Page* pages_ = nullptr;
  char* top_ = nullptr;
  char* end_ = nullptr;
  // Blocks given back, by size in 8-byte units.
  Free* free_[Storage::kMaxPagedBlock / 8 + 1] = {};
};

}  // namespace json
