// setup.exe's own versions of the C++ library's internal throw helpers, which the library's
// inline code calls. The library's versions construct every standard exception class, and
// those carry a second, reference-counted string implementation: about 30 KB of the
// executable for errors this program never catches.
//
// Allocation failure stays an exception that a stage can catch: std::bad_alloc, also for a
// string or vector asked to grow past its maximum size (length_error). Every other one is a
// fault in the program (an index out of range, a bad cast) and ends it, as the uncaught
// exception did.
#include <exception>
#include <new>
#include <stdexcept>

namespace std {

void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_length_error(const char*) { throw bad_alloc(); }

void __throw_bad_exception() { terminate(); }
void __throw_bad_cast() { terminate(); }
void __throw_bad_typeid() { terminate(); }
void __throw_logic_error(const char*) { terminate(); }
void __throw_domain_error(const char*) { terminate(); }
void __throw_invalid_argument(const char*) { terminate(); }
void __throw_out_of_range(const char*) { terminate(); }
void __throw_out_of_range_fmt(const char*, ...) { terminate(); }
void __throw_runtime_error(const char*) { terminate(); }
void __throw_range_error(const char*) { terminate(); }
void __throw_overflow_error(const char*) { terminate(); }
void __throw_underflow_error(const char*) { terminate(); }

}  // namespace std
