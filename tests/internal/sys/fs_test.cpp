// The file-system layer: reading (with its bound), writing, replacing in one step (through
// links, with hard links, on failure), deleting files and trees, long paths.
#include <gtest/gtest.h>
#include <windows.h>

#include "held_file.h"
#include "links.h"
#include "path/path.h"
#include "sandbox.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/replace.h"
#include "sys/handle.h"
#include "sys/long_path.h"
#include "sys/wide.h"

namespace {

using harness::exists;
using harness::names;
using harness::readText;
using harness::writeText;

class FsTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  std::string at(std::string_view name) const { return path::join({box.root, name}); }
  void setReadOnly(const std::string& p) {
    ASSERT_TRUE(SetFileAttributesW(sys::longPath(p).c_str(), FILE_ATTRIBUTE_READONLY));
  }
};

using Names = std::vector<std::string>;

// Stops the test with the error's text.
#define ASSERT_OK(expr)                 \
  do {                                  \
    const auto& r_ = (expr);            \
    ASSERT_TRUE(r_) << r_.error().text; \
  } while (0)

TEST_F(FsTest, ErrorTextNamesOperationPathAndSystemMessage) {
  auto r = sys::readFile(at("missing.txt"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text,
            "open " + at("missing.txt") + ": " + sys::systemMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(sys::isNotFound(r.error()));
  auto s = sys::stat(at("no\\such\\dir"));
  ASSERT_FALSE(s);
  EXPECT_TRUE(sys::isNotFound(s.error()));
}

TEST_F(FsTest, SystemMessageKeepsFinalPeriodAndNoLineBreak) {
  const std::string m = sys::systemMessage(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back(), '.');
  EXPECT_EQ(m.find('\n'), std::string::npos);
}

TEST_F(FsTest, ReadingADirectoryFailsAtTheReadNotAsInUse) {
  ASSERT_TRUE(sys::mkdirAll(at("d")));
  auto r = sys::readFile(at("d"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text.rfind("read " + at("d") + ": ", 0), 0u) << r.error().text;
  EXPECT_NE(r.error().code, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_NE(r.error().code, static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
}

TEST_F(FsTest, MkdirAllCreatesParentsAndRefusesAFileInTheWay) {
  ASSERT_TRUE(sys::mkdirAll(at("a\\b\\c")));
  ASSERT_TRUE(sys::mkdirAll(at("a\\b\\c")));  // existing is fine
  writeText(at("file"), "x");
  auto made = sys::mkdirAll(at("file\\sub"));
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text.rfind("mkdir " + at("file"), 0), 0u) << made.error().text;
}

TEST_F(FsTest, WriteFileTruncatesAndKeepsAttributes) {
  const std::string f = at("f.bin");
  writeText(f, "a long first content");
  ASSERT_TRUE(SetFileAttributesW(sys::wide(f).c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(sys::writeFile(f, "short"));
  EXPECT_EQ(readText(f), "short");
  EXPECT_TRUE(GetFileAttributesW(sys::wide(f).c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(FsTest, CreateEmptyFileNeverTruncates) {
  const std::string f = at("key");
  ASSERT_TRUE(sys::createEmptyFileIfMissing(f));
  EXPECT_EQ(readText(f), "");
  writeText(f, "secret");
  ASSERT_TRUE(sys::createEmptyFileIfMissing(f));
  EXPECT_EQ(readText(f), "secret");
}

TEST_F(FsTest, ReplaceFileSwapsContentAndLeavesNoTemporary) {
  const std::string f = at("settings.json");
  writeText(f, "old");
  ASSERT_TRUE(sys::replaceFile(f, "new"));
  EXPECT_EQ(readText(f), "new");
  ASSERT_TRUE(sys::replaceFile(at("fresh.json"), "{}"));
  EXPECT_EQ(readText(at("fresh.json")), "{}");
  const Names entries = names(box.root);
  for (const std::string& n : entries) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
  // src, profile, work, tools, temp, settings.json, fresh.json
  EXPECT_EQ(entries.size(), 7u);
}

TEST_F(FsTest, ReplaceFileRefusesReadOnlyAndKeepsBytes) {
  const std::string f = at("ro.json");
  writeText(f, "keep me");
  setReadOnly(f);
  auto r = sys::replaceFile(f, "changed");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "open " + f + ": " + sys::systemMessage(ERROR_ACCESS_DENIED));
  EXPECT_EQ(readText(f), "keep me");
  SetFileAttributesW(sys::wide(f).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FsTest, ReplaceFileIntoMissingFolderFailsCleanly) {
  auto r = sys::replaceFile(at("nope\\settings.json"), "{}");
  ASSERT_FALSE(r);
  EXPECT_TRUE(sys::isNotFound(r.error())) << r.error().text;
}

// A new file takes its name by a rename that replaces nothing; when that rename fails, the
// file written for it goes too. No file opens under a DOS device name, and none can be renamed
// to one.
TEST_F(FsTest, ANewFileWhoseRenameFailsLeavesNoTemporary) {
  const std::string device = at("LPT9");
  const Names before = names(box.root);
  const sys::Expected noFile;
  for (const sys::Expected* expected : {static_cast<const sys::Expected*>(nullptr), &noFile}) {
    SCOPED_TRACE(expected ? "no file expected" : "unchecked");
    auto r = sys::replaceFile(device, "new", expected);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text.rfind("rename " + device + ": ", 0), 0u) << r.error().text;
    // Nothing appeared under the name, so nothing changed.
    EXPECT_FALSE(sys::isChanged(r.error()));
    EXPECT_EQ(names(box.root), before);
  }
}

// The bound of a read holds for every chunk, also the last, whatever the size was when the
// file was opened: a file that grows while it is read cannot pass it.
TEST_F(FsTest, TheReadBoundHoldsForEveryChunk) {
  const std::string f = at("growing.json");
  const std::string content(100 << 10, 'x');  // read as a chunk of 64 KB and one of 36 KB
  writeText(f, content);
  struct Case {
    std::uint64_t limit;
    bool fits;
  } cases[] = {{100 << 10, true},
               {(100 << 10) - 1, false},
               {70 << 10, false},
               {64 << 10, false},
               {10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    sys::UniqueFile h(CreateFileW(sys::wide(f).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h);
    auto r = sys::readRest(h.get(), f, c.limit, 0);
    if (c.fits) {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_TRUE(*r == content);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(sys::isTooLarge(r.error())) << r.error().text;
      EXPECT_EQ(r.error().text, sys::osError("read", f, ERROR_FILE_TOO_LARGE).text);
    }
  }
}

TEST_F(FsTest, RemoveFileClearsReadOnly) {
  const std::string f = at("ro.exe");
  writeText(f, "x");
  setReadOnly(f);
  ASSERT_TRUE(sys::removeFile(f));
  EXPECT_FALSE(exists(f));
}

TEST_F(FsTest, RemoveAllTakesTreeWithReadOnlyFiles) {
  const std::string d = at("cfg");
  writeText(path::join({d, "session-key"}), "k");
  writeText(path::join({d, "sub", "deeper", "x.txt"}), "x");
  setReadOnly(path::join({d, "sub", "deeper", "x.txt"}));
  setReadOnly(path::join({d, "session-key"}));
  ASSERT_TRUE(sys::removeAll(d));
  EXPECT_FALSE(exists(d));
  ASSERT_TRUE(sys::removeAll(d));  // already gone is fine
}

TEST_F(FsTest, RemoveAllTakesItsPathLiterally) {
  writeText(at("cfg-other\\keep.txt"), "keep");
  for (const char* pattern : {"cfg*", "cfg-othe?", "cfg<"}) {
    SCOPED_TRACE(pattern);
    EXPECT_FALSE(sys::removeAll(at(pattern)));
  }
  EXPECT_EQ(readText(at("cfg-other\\keep.txt")), "keep");
}

// The folder a configuration folder would be, holding a link to what lies outside it,
// next to ordinary content.
class LinkedTreeTest : public FsTest {
 protected:
  std::string cfg = at("cfg");
  std::string outside = at("outside");
  void SetUp() override {
    writeText(path::join({cfg, "session-key"}), "k");
    writeText(path::join({cfg, "sub", "x.txt"}), "x");
    writeText(path::join({outside, "full", "precious.txt"}), "keep");
    writeText(path::join({outside, "file.txt"}), "keep too");
    ASSERT_TRUE(sys::mkdirAll(path::join({outside, "empty"})));
  }
  // Makes the link or skips where this system lets no user make one.
  void link(const std::string& at, const std::string& target, harness::LinkTo kind) {
    auto made = box.symlink(at, target, kind);
    ASSERT_TRUE(made) << made.error().text;
    if (!*made) GTEST_SKIP() << "this user may not make symbolic links here";
  }
  void expectOutsideUntouched() {
    EXPECT_EQ(readText(path::join({outside, "full", "precious.txt"})), "keep");
    EXPECT_EQ(readText(path::join({outside, "file.txt"})), "keep too");
    EXPECT_TRUE(exists(path::join({outside, "empty"})));
  }
};

TEST_F(LinkedTreeTest, RemoveAllTakesTheLinkButNeverWhatItLeadsTo) {
  struct Case {
    const char* target;
    harness::LinkTo kind;
  } cases[] = {{"full", harness::LinkTo::Folder},
               {"empty", harness::LinkTo::Folder},
               {"file.txt", harness::LinkTo::File}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string l = path::join({cfg, "link"});
    link(l, path::join({outside, c.target}), c.kind);
    if (IsSkipped() || HasFatalFailure()) return;
    auto removed = sys::removeAll(cfg);
    expectOutsideUntouched();
    if (harness::underWine()) {
      // Wine follows such a link whatever it is asked, and any delete through it would
      // reach the target: the link is refused and reported, the rest goes.
      ASSERT_FALSE(removed);
      EXPECT_EQ(removed.error().text, sys::osError("remove", l, ERROR_CANT_ACCESS_FILE).text);
      EXPECT_EQ(names(cfg), Names{"link"});
      auto rm = harness::runLinux({"/bin/rm", "--", harness::unixPath(l)});
      ASSERT_TRUE(rm) << rm.error().text;
      ASSERT_EQ(*rm, 0);
    } else {
      EXPECT_TRUE(removed) << removed.error().text;
      EXPECT_FALSE(exists(cfg));
    }
    writeText(path::join({cfg, "session-key"}), "k");
  }
}

TEST_F(LinkedTreeTest, RemoveAllOfALinkTakesOnlyTheLink) {
  const std::string l = at("cfg-link");
  link(l, path::join({outside, "full"}), harness::LinkTo::Folder);
  if (IsSkipped() || HasFatalFailure()) return;
  auto removed = sys::removeAll(l);
  expectOutsideUntouched();
  if (harness::underWine()) {
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().text, sys::osError("remove", l, ERROR_CANT_ACCESS_FILE).text);
  } else {
    EXPECT_TRUE(removed) << removed.error().text;
    EXPECT_FALSE(exists(l));
  }
}

TEST_F(FsTest, RemoveAllReportsTheFirstFailureAndTakesTheRest) {
  const std::string d = at("cfg");
  const std::string held = path::join({d, "a", "held.txt"});
  writeText(held, "busy");
  writeText(path::join({d, "b", "free.txt"}), "x");
  harness::HeldFile lock(held);
  ASSERT_TRUE(lock.held());
  auto removed = sys::removeAll(d);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().text.rfind("remove " + held + ": ", 0), 0u) << removed.error().text;
  EXPECT_FALSE(exists(path::join({d, "b"})));
  EXPECT_TRUE(exists(held));
}

// A settings file kept elsewhere (a dotfiles folder) and linked into the profile.
class LinkedFileTest : public FsTest {
 protected:
  std::string real = at("dotfiles\\settings.json");
  std::string linkPath = at("home\\settings.json");
  void SetUp() override {
    writeText(real, "old");
    ASSERT_TRUE(sys::mkdirAll(at("home")));
    auto made = box.symlink(linkPath, real, harness::LinkTo::File);
    ASSERT_TRUE(made) << made.error().text;
    if (!*made) GTEST_SKIP() << "this user may not make symbolic links here";
  }
};

TEST_F(LinkedFileTest, ReplaceFileWritesTheTargetAndKeepsTheLink) {
  ASSERT_TRUE(SetFileAttributesW(sys::wide(real).c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(sys::replaceFile(linkPath, "new"));
  EXPECT_EQ(readText(real), "new");
  EXPECT_EQ(harness::finalPathOf(linkPath), harness::finalPathOf(real));
  EXPECT_NE(harness::finalPathOf(linkPath), linkPath);
  EXPECT_TRUE(GetFileAttributesW(sys::wide(real).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(names(at("dotfiles")), Names{"settings.json"});
  EXPECT_EQ(names(at("home")), Names{"settings.json"});
}

// A link whose target is gone: there is no file to replace, and on Windows the new file may
// not take the link's name, so the rename fails and the file written for it goes too.
TEST_F(LinkedFileTest, ALinkThatLeadsNowhereStaysAndNoTemporaryIsLeft) {
  // Wine's rename looks through the link, finds nothing and replaces the link.
  if (harness::underWine()) GTEST_SKIP() << "Wine renames a file over a link that leads nowhere";
  ASSERT_TRUE(DeleteFileW(sys::wide(real).c_str()));
  const sys::Expected noFile;
  for (const sys::Expected* expected : {static_cast<const sys::Expected*>(nullptr), &noFile}) {
    SCOPED_TRACE(expected ? "no file expected" : "unchecked");
    auto r = sys::replaceFile(linkPath, "new", expected);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, sys::osError("rename", linkPath, ERROR_ALREADY_EXISTS).text);
    EXPECT_EQ(names(at("home")), Names{"settings.json"});
    EXPECT_EQ(names(at("dotfiles")), Names{});
  }
}

TEST_F(LinkedFileTest, AReadOnlyTargetIsRefusedByItsOwnName) {
  setReadOnly(real);
  auto r = sys::replaceFile(linkPath, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, sys::osError("open", real, ERROR_ACCESS_DENIED).text);
  EXPECT_EQ(readText(real), "old");
  SetFileAttributesW(sys::wide(real).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FsTest, ReplaceFileKeepsAttributesAndEveryHardLink) {
  const std::string f = at("settings.json");
  const std::string other = at("dotfiles-copy.json");
  writeText(f, "old content, longer than the new");
  ASSERT_TRUE(SetFileAttributesW(sys::wide(f).c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(CreateHardLinkW(sys::wide(other).c_str(), sys::wide(f).c_str(), nullptr));
  ASSERT_TRUE(sys::replaceFile(f, "new"));
  EXPECT_EQ(readText(f), "new");
  EXPECT_EQ(readText(other), "new");
  EXPECT_TRUE(GetFileAttributesW(sys::wide(f).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  // Both names still name one file, and nothing else was left beside it.
  ASSERT_TRUE(sys::removeFile(other));
  EXPECT_TRUE(GetFileAttributesW(sys::wide(f).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(sys::replaceFile(f, "single"));
  EXPECT_EQ(readText(f), "single");
  EXPECT_TRUE(GetFileAttributesW(sys::wide(f).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  for (const auto& n : names(box.root))
    EXPECT_EQ(n.find(".settings.json."), std::string::npos) << n;
}

TEST_F(FsTest, FailedReplaceLeavesTheOldBytesAndNoTemporary) {
  for (bool hardLinked : {false, true}) {
    SCOPED_TRACE(hardLinked ? "hard-linked" : "single");
    const std::string dir = at(hardLinked ? "linked" : "single");
    const std::string f = path::join({dir, "settings.json"});
    writeText(f, "old");
    if (hardLinked) {
      ASSERT_TRUE(CreateHardLinkW(sys::wide(path::join({dir, "other.json"})).c_str(),
                                  sys::wide(f).c_str(), nullptr));
    }
    Names before = names(dir);
    {
      // Open elsewhere without delete or write sharing: neither a swap nor a write can go.
      harness::HeldFile lock(f);
      ASSERT_TRUE(lock.held());
      auto r = sys::replaceFile(f, "new");
      ASSERT_FALSE(r);
      const std::string op = hardLinked ? "open " : "rename ";
      EXPECT_EQ(r.error().text.rfind(op + f + ": ", 0), 0u) << r.error().text;
    }
    EXPECT_EQ(readText(f), "old");
    EXPECT_EQ(names(dir), before);
  }
}

TEST_F(FsTest, LongPathsWorkInEveryOperation) {
  std::string deep = at("long");
  while (deep.size() < 300) deep = path::join({deep, std::string(50, 'd')});
  const std::string f = path::join({deep, "settings.json"});
  ASSERT_OK(sys::mkdirAll(deep));
  ASSERT_OK(sys::stat(deep));
  ASSERT_OK(sys::writeFile(f, "one"));
  EXPECT_EQ(readText(f), "one");
  ASSERT_OK(sys::replaceFile(f, "two"));
  EXPECT_EQ(readText(f), "two");
  ASSERT_OK(sys::replaceFile(path::join({deep, "fresh.json"}), "{}"));
  ASSERT_OK(sys::createEmptyFileIfMissing(path::join({deep, "session-key"})));
  setReadOnly(path::join({deep, "session-key"}));
  ASSERT_OK(sys::removeFile(path::join({deep, "session-key"})));
  EXPECT_EQ(names(deep), (Names{"fresh.json", "settings.json"}));
  // Messages keep the path as given.
  auto missing = sys::readFile(path::join({deep, "missing"}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text.rfind("open " + path::join({deep, "missing"}) + ": ", 0), 0u);
  ASSERT_OK(sys::removeAll(at("long")));
  EXPECT_FALSE(exists(at("long")));
}

TEST(LongPathTest, PrefixOnlyWhereTheClassicLimitIsMet) {
  wchar_t cwd[MAX_PATH];
  const std::string here = sys::narrow(std::wstring_view(cwd, GetCurrentDirectoryW(MAX_PATH, cwd)));
  const std::string seg(60, 's');
  const std::string deep = seg + "\\" + seg + "\\" + seg + "\\" + seg + "\\" + seg;
  struct Case {
    std::string in, out;
  } cases[] = {
      {"C:\\short\\path", "C:\\short\\path"},
      {"C:\\" + std::string(243, 'a'), "C:\\" + std::string(243, 'a')},  // 246 characters
      {"C:\\" + std::string(245, 'a'), "\\\\?\\C:\\" + std::string(245, 'a')},
      {"C:\\x\\" + deep, "\\\\?\\C:\\x\\" + deep},
      {"C:/x/./y/../" + deep, "\\\\?\\C:\\x\\" + deep},
      {"\\\\host\\share\\" + deep, "\\\\?\\UNC\\host\\share\\" + deep},
      {"\\\\?\\C:\\x\\..\\" + deep, "\\\\?\\C:\\x\\..\\" + deep},
      {deep, "\\\\?\\" + path::join({here, deep})},
      {"relative\\short", "relative\\short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sys::narrow(sys::longPath(c.in)), c.out);
  }
  EXPECT_EQ(sys::userPath(L"\\\\?\\C:\\x\\y"), "C:\\x\\y");
  EXPECT_EQ(sys::userPath(L"\\\\?\\UNC\\host\\share\\y"), "\\\\host\\share\\y");
  EXPECT_EQ(sys::userPath(L"\\\\?\\Volume{1}\\y"), "\\\\?\\Volume{1}\\y");
  EXPECT_EQ(sys::userPath(L"C:\\x"), "C:\\x");
}

}  // namespace
