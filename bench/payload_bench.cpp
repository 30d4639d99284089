// Times what a single-file installer does with its payload before it installs anything:
// decode the whole payload and check every program against the index.
//
//   payload_bench.exe INSTALLER [RUNS]      (under Wine, or on Windows)
//
// prints the programs' bytes, the median time of RUNS (default 9) decodes and checks, and the
// process's peak working set after them.
// bench/installer runs it on a release of a realistic payload.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string_view>
#include <vector>

#include "payload/payload.h"

namespace {

// The process's peak working set so far: under Wine, the most resident memory it has had.
std::size_t peakWorkingSet() {
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  return GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c) ? c.PeakWorkingSetSize : 0;
}

std::string_view resource(HMODULE m, const wchar_t* name) {
  HRSRC found = FindResourceW(m, name, RT_RCDATA);
  const void* data = found ? LockResource(LoadResource(m, found)) : nullptr;
  if (!data) return {};
  return {static_cast<const char*>(data), SizeofResource(m, found)};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fputs("usage: payload_bench INSTALLER [RUNS]\n", stderr);
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 9;
  HMODULE m = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  const std::string_view stream = m ? resource(m, L"VESSIK-PAYLOAD") : std::string_view();
  const std::string_view index = m ? resource(m, L"VESSIK-INDEX") : std::string_view();
  if (stream.empty() || index.empty()) {
    std::fputs("payload_bench: no payload in the installer\n", stderr);
    return 1;
  }
  const std::size_t before = peakWorkingSet();
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  std::vector<double> ms;
  std::size_t bytes = 0;
  for (int i = 0; i < runs; ++i) {
    LARGE_INTEGER start{}, end{};
    QueryPerformanceCounter(&start);
    auto unpacked = payload::unpack(index, stream);
    QueryPerformanceCounter(&end);
    if (!unpacked) {
      std::fprintf(stderr, "payload_bench: %s\n", unpacked.error().text.c_str());
      return 1;
    }
    bytes = unpacked->bytes.size();
    ms.push_back(static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 /
                 static_cast<double>(frequency.QuadPart));
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%zu bytes decoded and checked in %.1f ms (median of %d)\n", bytes, ms[ms.size() / 2],
              runs);
  std::printf("peak working set %zu bytes, %zu before the first decode\n", peakWorkingSet(),
              before);
  return 0;
}
