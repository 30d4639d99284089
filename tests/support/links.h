// Symbolic links for tests. Wine's CreateSymbolicLinkW reports success and makes nothing,
// so under Wine a link is made on the Linux side, where Wine then shows it: a link to a
// folder as a reparse point, a link to a file as a plain file whose final path is the
// target's.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace harness {

// Whether this process runs under Wine.
bool underWine();

// Under Wine only: the Linux path of a Windows path (empty when there is none).
std::string unixPath(const std::string& windowsPath);

// Under Wine only: the Windows path of a Linux path (empty when there is none, or outside
// Wine).
std::string windowsPath(const std::string& unixPath);

// Under Wine only: runs a Linux program (argv[0] a full path) and waits for it to end; its
// exit status.
base::Result<int> runLinux(const std::vector<std::string>& argv);

enum class LinkTo { File, Folder };

// Makes link point to target and checks that it leads there: a folder link must be a
// reparse point, and a file opened through a file link must have another final path than
// the link itself. False when this system does not let the user make links (Windows without
// Developer Mode or the privilege); an error when the link could not be made or checked.
base::Result<bool> makeSymlink(const std::string& link, const std::string& target, LinkTo kind);

// The final path of the file or folder at p, as the user would write it.
std::string finalPathOf(const std::string& p);

}  // namespace harness
