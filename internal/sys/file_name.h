// What an open handle refers to, by name.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace sys {

// The path on its volume of the file or folder behind h, as the file system names it
// ("\Users\me\x"): after a link is followed, the target's. Failures read "op shown: message".
base::Result<std::wstring> nameOnVolume(HANDLE h, std::string_view op, std::string_view shown);

// The full path of the file or folder behind h in \\?\ form, after a link is followed the
// target's; a volume with neither drive letter nor mount folder is named by its GUID.
base::Result<std::wstring> finalPathName(HANDLE h);

// Whether the names are equal, ignoring case as the file system does.
bool sameName(std::wstring_view a, std::wstring_view b);

// parent's name on its volume joined with name.
std::wstring childName(const std::wstring& parent, std::wstring_view name);

// Whether h, opened through path, is the entry path itself names and not a link's target:
// its name on the volume is its folder's name with its own, as typed or as the folder spells
// it (an 8.3 short name, a trailing dot). (Wine shows a link to a file as a plain file, so
// this is how a link there is told.)
bool opensItself(HANDLE h, std::string_view path);

}  // namespace sys
