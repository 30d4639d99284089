// The forms of a path on either side of the system boundary: the one handed to the file
// and process calls, and the one shown to the user.
#pragma once

#include <string>
#include <string_view>

namespace sys {

// The UTF-16 form of path for the system calls. A path long enough to meet the classic
// 260-character limit (248 for folders) is made absolute and normalised the way the
// system would, then given the \\?\ (or \\?\UNC\) prefix, so it works whether or not
// long paths are enabled for the whole system. Shorter paths and paths already in device
// form pass unchanged.
std::wstring longPath(std::string_view path);

// The absolute form of w that the system would open, normalised its own way (separators,
// "." and "..", trailing dots and spaces); empty when the system cannot make one.
std::wstring fullPathName(const std::wstring& w);

// path without a \\?\ or \\?\UNC\ prefix, as the user knows it (final path names come
// back with one).
std::string userPath(std::wstring_view path);

}  // namespace sys
