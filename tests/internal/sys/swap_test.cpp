// The swap of programs: the new file takes the name whole, also while another program reads
// the old one; through a link; and what a killed swap left, put right.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>

#include "held_file.h"
#include "links.h"
#include "path/path.h"
#include "sandbox.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/open_file.h"
#include "sys/side_file.h"
#include "sys/swap.h"
#include "sys/wide.h"

namespace {

using harness::names;
using harness::readText;
using harness::writeText;
using Names = std::vector<std::string>;

Names sorted(Names n) {
  std::sort(n.begin(), n.end());
  return n;
}

// What the handle reads from its start.
std::string readFrom(HANDLE h) {
  std::string out;
  char buf[4096];
  DWORD got = 0;
  if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return out;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  return out;
}

class SwapTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  std::string dir = path::join({box.root, "programs"});
  std::string program = path::join({dir, "vessik-widget.exe"});
};

// A scanner, an indexer or a backup tool reading the old program, sharing everything: the
// upgrade goes in, the reader keeps the old bytes to its end, and once it lets go nothing is
// left beside the program. A reader that shares no writing refuses it, as a write over the
// file would be refused; one that shares writing but not deleting lets no rename take the
// name from it, which is refused as a file in use. Either way the old program stays as it
// was, and nothing is left beside it.
TEST_F(SwapTest, AReaderOfTheOldFileKeepsItAndTheNewOneTakesTheName) {
  struct Case {
    const char* name;
    DWORD share;
    bool swapped;
    const char* op;
  } cases[] = {{"sharing everything", sys::kShareAll, true, ""},
               {"sharing reading only", FILE_SHARE_READ, false, "open"},
               {"sharing no deleting", FILE_SHARE_READ | FILE_SHARE_WRITE, false, "rename"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(program, "old program");
    {
      sys::UniqueFile reader(CreateFileW(sys::wide(program).c_str(), GENERIC_READ, c.share, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(reader);
      auto r = sys::swapInFile(program, "new program");
      if (c.swapped) {
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(readText(program), "new program");
      } else {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, sys::osError(c.op, program, ERROR_SHARING_VIOLATION).text);
        EXPECT_EQ(readText(program), "old program");
      }
      EXPECT_EQ(readFrom(reader.get()), "old program");
    }
    EXPECT_EQ(names(dir), Names{"vessik-widget.exe"});
  }
}

// The file a link leads to gets the new bytes, and the link stays: renamed over, it would be
// replaced by a plain file and the file it leads to would keep the old bytes. So with a
// reader of that file, as without.
TEST_F(SwapTest, ALinkAtThePathStaysALinkAndItsTargetIsSwapped) {
  const std::string real = path::join({box.root, "elsewhere", "widget.exe"});
  writeText(real, "old program");
  ASSERT_TRUE(sys::mkdirAll(dir));
  auto made = box.symlink(program, real, harness::LinkTo::File);
  ASSERT_TRUE(made) << made.error().text;
  if (!*made) GTEST_SKIP() << "this user may not make symbolic links here";
  for (bool read : {false, true}) {
    SCOPED_TRACE(read ? "with a reader" : "alone");
    std::optional<harness::HeldFile> reader;
    if (read) {
      reader.emplace(real, sys::kShareAll);
      ASSERT_TRUE(reader->held());
    }
    const std::string bytes = read ? "newer program" : "new program";
    auto r = sys::swapInFile(program, bytes);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(readText(real), bytes);
    EXPECT_EQ(harness::finalPathOf(program), harness::finalPathOf(real));
    EXPECT_NE(harness::finalPathOf(program), program);
  }
  EXPECT_EQ(names(dir), Names{"vessik-widget.exe"});
  EXPECT_EQ(names(path::dir(real)), Names{"widget.exe"});
}

// The names a killed writer of vessik-widget.exe leaves are ".vessik-widget.exe.PID.N" and
// ".tmp", ".old" or ".bak", in any case; every other name is someone else's.
TEST_F(SwapTest, TheLeftoverPatternTakesOnlyTwoNumbersAndTheThreeSuffixes) {
  const char* ours[] = {".vessik-widget.exe.4242.0.tmp", ".vessik-widget.exe.1.17.old",
                        ".VESSIK-WIDGET.EXE.1.1.TMP", ".vessik-widget.exe.0.0.Old",
                        ".vessik-widget.exe.1.0.bak"};
  const char* theirs[] = {".vessik-widget.exe.4242.tmp",   ".vessik-widget.exe.4242..tmp",
                          ".vessik-widget.exe..0.tmp",     ".vessik-widget.exe...tmp",
                          ".vessik-widget.exe.tmp",        ".vessik-widget.exe.1.2.3.tmp",
                          ".vessik-widget.exe.x.0.tmp",    ".vessik-widget.exe.1.0x.tmp",
                          ".vessik-widget.exe.1.0.bac",    ".vessik-widget.exe.1.0.tmp.txt",
                          "vessik-widget.exe.4242.0.tmp",  ".vessik-meter.exe.4242.0.tmp",
                          ".vessik-widget.exe.notes",      ".vessik-widget.exe.4242.0 .tmp",
                          "..vessik-widget.exe.4242.0.tmp"};
  for (const char* name : ours) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(sys::isSideName(name, "vessik-widget.exe"));
  }
  for (const char* name : theirs) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(sys::isSideName(name, "vessik-widget.exe"));
  }
}

// A swap killed between its two renames leaves no file under the name, the old one set
// aside and the new one beside it: the old one goes back under its name, and the rest goes.
// Where the name holds a program, it stays, and what was left beside it goes. An old file
// that cannot go back now (held without delete sharing) is kept for later.
TEST_F(SwapTest, WhatAKilledSwapLeftIsPutRight) {
  const std::string aside = path::join({dir, ".vessik-widget.exe.4242.0.old"});
  const std::string temp = path::join({dir, ".vessik-widget.exe.4242.0.tmp"});
  const std::string theirs = path::join({dir, ".vessik-widget.exe.notes"});
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "a program under the name" : "no program under the name");
    for (const std::string& n : names(dir)) ASSERT_TRUE(sys::removeFile(path::join({dir, n})));
    if (named) writeText(program, "new program");
    writeText(aside, "old program");
    writeText(temp, "new pro");
    writeText(theirs, "kept");
    sys::recoverSwap(dir, "vessik-widget.exe");
    EXPECT_EQ(readText(program), named ? "new program" : "old program");
    EXPECT_EQ(sorted(names(dir)), (Names{".vessik-widget.exe.notes", "vessik-widget.exe"}));
  }

  ASSERT_TRUE(sys::removeFile(program));
  writeText(aside, "old program");
  writeText(temp, "new pro");
  {
    harness::HeldFile held(aside);
    ASSERT_TRUE(held.held());
    sys::recoverSwap(dir, "vessik-widget.exe");
    EXPECT_FALSE(harness::exists(program));
    EXPECT_EQ(readText(aside), "old program");
  }
  sys::recoverSwap(dir, "vessik-widget.exe");
  EXPECT_EQ(readText(program), "old program");
  EXPECT_EQ(sorted(names(dir)), (Names{".vessik-widget.exe.notes", "vessik-widget.exe"}));
}

}  // namespace
