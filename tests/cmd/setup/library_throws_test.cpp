// With setup.exe's own throw helpers linked in, running out of memory, or asking a string or
// vector for more than it can ever hold, still throws something a stage can catch as
// std::bad_alloc.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Sizes the compiler cannot see through.
std::size_t huge() {
  static volatile std::size_t n = static_cast<std::size_t>(-1) / 2;
  return n;
}

TEST(LibraryThrows, AllocationFailuresAreBadAlloc) {
  const struct {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"operator new", [] { ::operator delete(::operator new(huge())); }},
      {"new[] of too many elements", [] { delete[] new int[huge()]; }},
      {"allocator",
       [] {
         std::allocator<int> a;
         a.deallocate(a.allocate(huge()), huge());
       }},
      {"string reserve past max_size", [] { std::string().reserve(huge()); }},
      {"string append past max_size",
       [] {
         std::string s = "x";
         s.append(std::string().max_size(), 'y');
       }},
      {"vector reserve past max_size", [] { std::vector<int>().reserve(huge()); }},
      {"vector of too many elements", [] { std::vector<char> v(huge() + huge()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.run(), std::bad_alloc);
  }
}

}  // namespace
