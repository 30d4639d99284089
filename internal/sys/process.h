// Finding and starting programs. Only the handles named for the child are inherited,
// so a child never holds on to pipes or files of ours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace sys {

// Finds name (".com" or ".exe" appended when it has no extension) in the absolute
// folders of PATH. The current folder and relative PATH entries are never searched.
// Not found: exec: "NAME": executable file not found in %PATH%
base::Result<std::string> lookPath(std::string_view name);

enum class Stream { Null, Inherit };

struct Stdio {
  Stream in = Stream::Null;
  Stream out = Stream::Null;
  Stream err = Stream::Null;
};

// Starts the program at its full path with args, waits for it and returns its exit
// status. A failure to start reads "start PATH: message".
base::Result<std::uint32_t> runAndWait(std::string_view program,
                                       const std::vector<std::string>& args, Stdio stdio);

// Like runAndWait but returns an error "exit status N" for a non-zero end.
base::Status runChecked(std::string_view program, const std::vector<std::string>& args,
                        Stdio stdio);

// Starts the program with args, its standard handles on the null device and the inheritable
// handles in inherit going to it besides, detached from our console so that it outlives it;
// not waited for. Its current folder is dir, or the system folder when dir is empty or too
// long to be one (CreateProcessW fails on a current folder past MAX_PATH): a program that
// runs on keeps its current folder open, and Windows then refuses to delete that folder or
// to eject its drive.
base::Status startDetached(std::string_view program, const std::vector<std::string>& args,
                           const std::vector<void*>& inherit, std::string_view dir);

}  // namespace sys
