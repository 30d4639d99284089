// The reader's page arena: what it does when a page is full, and with a block given back.
#include "json/arena.h"

#include <new>

namespace json {

char* Arena::allocateInNewPage(std::size_t n) {
  auto* page = static_cast<Page*>(Storage::allocate(Storage::kPageSize));
  page->next = pages_;
  pages_ = page;
  char* const at = reinterpret_cast<char*>(page + 1);
  top_ = at + n;
  end_ = reinterpret_cast<char*>(page) + Storage::kPageSize;
  return at;
}

void Arena::giveBack(Block* b, std::size_t n) {
  char* const p = reinterpret_cast<char*>(b);
  if (p + n == top_) {
    top_ = p;
    return;
  }
  Free* const f = new (p) Free{free_[n / 8]};
  free_[n / 8] = f;
}

}  // namespace json
