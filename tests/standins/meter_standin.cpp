// Stands in for the status-line command, and for any program a test plants to see
// whether it is run: records its name and arguments and exits 0.
#include "standin_log.h"

int wmain(int argc, wchar_t** argv) {
  std::string line = "ran";
  for (int i = 0; i < argc; ++i) line += " [" + standin::utf8(argv[i]) + "]";
  standin::log(line);
  const char msg[] = "vessik-meter stand-in\n";
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), msg, sizeof msg - 1, &put, nullptr);
  return 0;
}
