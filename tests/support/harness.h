// Runs a program as a child process with a chosen environment and standard input, and
// captures what it writes. Every run has a timeout: a hung child is killed and reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace harness {

enum class Input { Null, Pipe, File };

struct RunOptions {
  std::string program;  // full path
  std::vector<std::string> args;
  // The program name as the child sees it; the full path when unset.
  std::optional<std::string> argv0;
  // Variables to set (an empty optional removes the variable); names are case-insensitive.
  std::map<std::string, std::optional<std::string>> env;
  Input input = Input::Null;
  std::string inputBytes;  // fed through the pipe for Input::Pipe
  std::string inputFile;   // opened for Input::File
  // Standard output and error into one pipe, so their order is kept.
  bool interleave = false;
  std::string workingDirectory;  // empty: ours
  // Inheritable handles that go to the child besides its standard ones, with their values.
  std::vector<void*> inherit;
  unsigned timeoutMs = 60000;
  // Asked every millisecond while the child runs; once it holds, the child is killed.
  std::function<bool()> killWhen;
};

struct RunResult {
  std::uint32_t exitCode = 0;
  bool timedOut = false;
  bool killed = false;  // by killWhen
  std::string out;         // standard output (or both, interleaved)
  std::string err;         // standard error (empty when interleaved)
  std::string startError;  // why the child could not be started
};

RunResult run(const RunOptions& options);
// run, expecting the child to start and to end within its time.
RunResult runToEnd(const RunOptions& options);

// The folder that holds the running test executable, where the built programs lie.
std::string binDir();

// Ends every process whose executable lies below folder; waits for them to end. Returns how
// many there were.
std::size_t killProcessesUnder(const std::string& folder);

}  // namespace harness
