// The names of a build configured with a publisher that needs every escape (a quote, a
// backslash before one, a trailing backslash, text beyond ASCII and beyond the BMP): the
// header and the version resource that tests/CMakeLists.txt makes from it for this
// program carry it unchanged.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "sys/wide.h"
#include "vessik_names.h"

namespace {

// What tests/CMakeLists.txt configures, in UTF-8.
constexpr std::string_view kPublisher =
    "Zo\xC3\xAB \"Q\" \\ M\\\"\xE2\x82\xAC\xF0\x9F\x98\x80\\";

std::string ownVersionString(const std::wstring& name) {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  DWORD ignored = 0;
  std::vector<BYTE> block(GetFileVersionInfoSizeW(self.c_str(), &ignored));
  if (block.empty() || !GetFileVersionInfoW(self.c_str(), 0, block.size(), block.data())) {
    return "(no version resource)";
  }
  wchar_t* text = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(block.data(), (L"\\StringFileInfo\\040904B0\\" + name).c_str(),
                      reinterpret_cast<void**>(&text), &len)) {
    return "(no " + sys::narrow(name) + ")";
  }
  return sys::narrow(std::wstring_view(text, len ? len - 1 : 0));
}

TEST(Names, APublisherThatNeedsEscapingArrivesIntact) {
  EXPECT_EQ(VESSIK_PUBLISHER, kPublisher);
  EXPECT_EQ(ownVersionString(L"CompanyName"), kPublisher);
  EXPECT_EQ(ownVersionString(L"ProductName"), VESSIK_PRODUCT_NAME);
  EXPECT_EQ(std::string_view(VESSIK_PRODUCT_CODE), "VessikMeter");
}

}  // namespace
