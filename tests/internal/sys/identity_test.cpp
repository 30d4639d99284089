// File identity: which paths lead to one and the same file.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "path/path.h"
#include "sandbox.h"
#include "sys/identity.h"
#include "sys/wide.h"

namespace {

// Two names of one file are the same file; a copy with the same bytes, another file on the
// same volume, is not, and neither is a path that leads nowhere.
TEST(FileIdentity, NamesOfOneFileAgreeAndEveryOtherFileDiffers) {
  harness::Sandbox box;
  const std::string file = path::join({box.root, "settings.json"});
  const std::string name = path::join({box.root, "second-name.json"});
  const std::string copy = path::join({box.root, "copy.json"});
  harness::writeText(file, "{}");
  harness::writeText(copy, "{}");
  ASSERT_TRUE(CreateHardLinkW(sys::wide(name).c_str(), sys::wide(file).c_str(), nullptr));
  struct Case {
    std::string other;
    bool same;
  } cases[] = {{file, true},
               {name, true},
               {copy, false},
               {box.root, false},
               {path::join({box.root, "missing.json"}), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    EXPECT_EQ(sys::sameFile(file, c.other), c.same);
  }
}

// The 128-bit ID comes whole, each half as the system gives it (on NTFS the high half is
// zero, on ReFS it is not), with the volume's 64-bit serial number.
TEST(FileIdentity, TheWholeIdAsTheSystemGivesIt) {
  harness::Sandbox box;
  const std::string file = path::join({box.root, "settings.json"});
  harness::writeText(file, "{}");
  auto h = sys::openIdentity(file, false);
  ASSERT_TRUE(h) << h.error().text;
  FILE_ID_INFO info{};
  if (!GetFileInformationByHandleEx(h->get(), FileIdInfo, &info, sizeof info)) {
    GTEST_SKIP() << "this file system gives no 128-bit IDs";
  }
  std::uint64_t low = 0, high = 0;
  std::memcpy(&low, info.FileId.Identifier, sizeof low);
  std::memcpy(&high, info.FileId.Identifier + sizeof low, sizeof high);
  auto id = sys::identity(h->get());
  ASSERT_TRUE(id) << id.error().text;
  EXPECT_EQ(id->volume, info.VolumeSerialNumber);
  EXPECT_EQ(id->low, low);
  EXPECT_EQ(id->high, high);
}

}  // namespace
