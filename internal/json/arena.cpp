// The reader's page arena: what it does when a page is full.
#include "json/arena.h"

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

}  // namespace json
