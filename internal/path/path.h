// Windows path text: joining, lexical cleaning and the directory part. Nothing here
// touches the file system.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace path {

// Length of the volume at the start of p: "C:" (2), "\\host\share", "\\?\C:",
// "\\?\UNC\host\share" and the like; 0 when there is none.
std::size_t volumeLength(std::string_view p);

// Backslash separators, repeated separators folded, "." removed and ".." resolved
// lexically; "." for an empty result. The volume is kept as it is.
std::string clean(std::string_view p);

// Joins the elements with a backslash, skipping empty ones, and cleans the result.
// After a bare drive ("C:") no separator is added, so the path stays drive-relative.
std::string join(std::initializer_list<std::string_view> elements);

// All but the last element, cleaned: the folder that holds p. A file in a drive's
// root gives that root ("C:\").
std::string dir(std::string_view p);

// The last element of p.
std::string base(std::string_view p);

// Whether p is absolute: a drive with a separator after it, or a UNC or device path.
bool isAbsolute(std::string_view p);

}  // namespace path
