// The reader's open-value stack: the words of the arrays and objects still open, in
// chunks that never move, so that growing never copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "json/storage.h"

namespace json {

// The stack grows by whole chunks and hands chunks back as it shrinks, keeping one spare
// against churn at a boundary.
class WordStack {
 public:
  static constexpr std::size_t kChunk = 8192;
  WordStack() = default;
  WordStack(const WordStack&) = delete;
  WordStack& operator=(const WordStack&) = delete;
  ~WordStack() {
    for (std::uint64_t* c : chunks_) Storage::release(c);
    Storage::release(spare_);
  }

  std::size_t size() const { return size_; }
  std::uint64_t* at(std::size_t i) { return chunks_[i / kChunk] + i % kChunk; }
  std::uint64_t& operator[](std::size_t i) { return *at(i); }

  void push(std::uint64_t v) {
    if (top_ == limit_) makeRoom();
    *top_++ = v;
    ++size_;
  }
  // Drops everything from n on.
  void shrink(std::size_t n) {
    size_ = n;
    const std::size_t keep = (n + kChunk - 1) / kChunk;
    while (chunks_.size() > keep) {
      std::uint64_t* c = chunks_.back();
      chunks_.pop_back();
      if (spare_ == nullptr) {
        spare_ = c;
      } else {
        Storage::release(c);
      }
    }
    if (n % kChunk == 0) {
      top_ = limit_ = nullptr;
    } else {
      top_ = at(n);
      limit_ = chunks_.back() + kChunk;
    }
  }

 private:
  // At a chunk boundary, where shrink leaves no chunk beyond the size.
  void makeRoom() {
    chunks_.reserve(chunks_.size() + 1);  // so that the push below cannot fail
    std::uint64_t* c =
        spare_ ? spare_
               : static_cast<std::uint64_t*>(Storage::allocate(kChunk * sizeof(std::uint64_t)));
    spare_ = nullptr;
    chunks_.push_back(c);
    top_ = c;
    limit_ = c + kChunk;
  }
  std::vector<std::uint64_t*> chunks_;
  std::size_t size_ = 0;
  // Where the next push goes, and the end of its chunk; equal at a chunk boundary.
  std::uint64_t* top_ = nullptr;
  std::uint64_t* limit_ = nullptr;
  std::uint64_t* spare_ = nullptr;
};

}  // namespace json
