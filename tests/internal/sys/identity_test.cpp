// File identity: which paths lead to one and the same file.
#include <gtest/gtest.h>
#include <windows.h>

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

}  // namespace
